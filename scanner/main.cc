// vexscan: options, the early exits, the language map, the not-function list,
// then one scan_file per file argument in the order given, then per name of
// the file list; with -j the same files are scanned by worker processes and
// their output written here in the same order.
#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "common/file_list.h"
#include "common/message.h"
#include "common/path.h"
#include "common/stdfd.h"
#include "scanner/def_lookup.h"
#include "scanner/options.h"
#include "scanner/run_loop.h"
#include "scanner/scan_jobs.h"
#include "scanner/tag.h"

namespace {

constexpr const char* kUsage = "Usage: vexscan [-bdenrsvw] file ...\n";

constexpr const char* kHelp =
    "Options:\n"
    "-b, --begin-block\n"
    "       Force level 1 block to begin when reach a left brace at the first column.\n"
    "       (C only)\n"
    "-d, --define\n"
    "       Pick up not only function but also macro without argument\n"
    "       as a definition.\n"
    "-e, --end-block\n"
    "       Force level 1 block to end when reach a right brace at the first column.\n"
    "       (C only)\n"
    "-n, --no-tags\n"
    "       Suppress output of tags. It is useful to use with -w option.\n"
    "-r, --reference\n"
    "       Locate function references instead of function definitions.\n"
    "       VDEFS is needed at the current directory.\n"
    "       (C, C++ and Java source only)\n"
    "       By default, locate function definitions.\n"
    "-s, --symbol\n"
    "       Collect symbols other than functions.\n"
    "       By default, locate function definitions.\n"
    "-v, --verbose\n"
    "       Verbose mode.\n"
    "-w, --warning\n"
    "       Print warning message.\n"
    "--langmap=map\n"
    "       Language mapping. Each comma-separated  map  consists of\n"
    "       the language name, a colon, and a list of file extensions.\n"
    "       Default mapping is 'c:.c.h,yacc:.y,asm:.s.S,java:.java,cpp:.c++.cc.cpp.cxx.hxx.C.H'.\n"
    "-j, --jobs[=N]\n"
    "       Scan with N worker processes; 0 or no N: one per CPU.\n"
    "       The output is the same as without this option.\n"
    "-L, --files-from=file\n"
    "       Scan the files named in file ('-': standard input), one per line,\n"
    "       after the file arguments.\n"
    "-0, --null\n"
    "       Names in the file list are separated by NUL bytes.\n"
    "--modern\n"
    "       Namespace and extern \"C\" braces are no levels, struct bodies\n"
    "       are classes, operators and destructors are definitions (C, C++);\n"
    "       enum and record bodies are classes, annotations block nothing (Java);\n"
    "       a head is old-style only when its parameters' declarations follow (C).\n";

// Long-only options come back as code 0; those with a flag pointer have set
// it already, and "langmap" is told apart by its name.
const option kLongOptions[] = {
    {"begin-block", no_argument, nullptr, 'b'},
    {"check", no_argument, &opt_check, 1},
    {"define", no_argument, nullptr, 'd'},
    {"end-block", no_argument, nullptr, 'e'},
    {"no-tags", no_argument, nullptr, 'n'},
    {"reference", no_argument, nullptr, 'r'},
    {"symbol", no_argument, nullptr, 's'},
    {"typedef", no_argument, nullptr, 't'},
    {"verbose", no_argument, nullptr, 'v'},
    {"warning", no_argument, nullptr, 'w'},
    {"debug", no_argument, &opt_debug, 1},
    {"langmap", required_argument, nullptr, 0},
    {"version", no_argument, &opt_version, 1},
    {"help", no_argument, &opt_help, 1},
    {"jobs", optional_argument, nullptr, 'j'},
    {"files-from", required_argument, nullptr, 'L'},
    {"null", no_argument, nullptr, '0'},
    {"modern", no_argument, &opt_modern, 1},
    {nullptr, 0, nullptr, 0},
};

[[noreturn]] void usage_error() {
  std::fputs(kUsage, stderr);
  std::exit(2);
}

// Writes the workers' output here, through this process's own streams.
class stdio_sink : public scan_jobs_sink {
 public:
  void output(size_t /*index*/, int fd, const char* data, size_t len) override {
    std::fwrite(data, 1, len, fd == 1 ? stdout : stderr);
  }
  void file_done(size_t /*index*/) override { stdout_check(); }
  // A file, a pipe or a device other than a terminal takes the workers'
  // output as it is, moved in the kernel (where it cannot, the reader falls
  // back to output()).
  int direct_fd() override {
    std::fflush(stdout);
    stdout_check();
    return isatty(STDOUT_FILENO) ? -1 : STDOUT_FILENO;
  }
  void direct_failed() override { stdout_write_failed(); }
};

// One file in a worker: a file that could not be read ends the worker, after
// its other files, with the status the serial run ends with.
void scan_file_job(char* path) {
  scan_file(path);
  if (scan_read_failed)
    scan_jobs_worker_status = 1;
}

}  // namespace

int main(int argc, char** argv) {
  stdfd_ensure();  // before anything is opened: no file may become fd 0-2
  stdout_check_at_exit();
  // A failed operator new ends the run like every other shortage.
  std::set_new_handler(nomem_fatal);
  // Tag lines are many and short: into a file or a pipe, write them in large
  // blocks (a terminal keeps its line buffering).
  // (The buffer is given: with a null one glibc keeps its own block size,
  // 4 KB into a pipe.)
  static char out_buffer[1 << 16];  // stdout's for the whole run
  if (!isatty(STDOUT_FILENO))
    std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);

  const char* langmap = DEFAULT_LANGMAP;
  int index = 0;
  int c;
  while ((c = getopt_long(argc, argv, "bdenrstvwj:L:0", kLongOptions, &index)) != -1) {
    switch (c) {
    case 0:
      if (std::strcmp(kLongOptions[index].name, "langmap") == 0)
        langmap = optarg;
      break;
    case 'b':
      ++opt_begin_block;
      break;
    case 'd':
      ++opt_define;
      break;
    case 'e':
      ++opt_end_block;
      break;
    case 'n':
      ++opt_no_tags;
      break;
    case 'r':
      ++opt_reference;
      opt_symbol = 0;  // the later of -r and -s wins
      break;
    case 's':
      ++opt_symbol;
      opt_reference = 0;
      break;
    case 't':
      ++opt_typedef;
      break;
    case 'v':
      ++opt_verbose;
      break;
    case 'w':
      ++opt_warning;
      break;
    case 'j':
      opt_jobs = jobs_parse(optarg);
      if (opt_jobs < 0) {
        std::fprintf(stderr, "%s: invalid number of jobs -- '%s'\n", cmd_name, optarg);
        usage_error();
      }
      break;
    case 'L':
      opt_files_from = optarg;
      break;
    case '0':
      ++opt_null;
      break;
    default:  // the option parser has said what was wrong
      usage_error();
    }
  }

  if (opt_version)
    show_version(nullptr, false);
  if (opt_help) {
    std::fputs(kUsage, stdout);
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (opt_check) {
    std::fputs("Part of VESTRA\n", stdout);
    return 0;
  }
  if (!langmap_parse(langmap))
    fatal_code(2, "syntax error in --langmap option.");
  // With a file list there need be no file argument, and an empty list is
  // nothing to do.
  if (optind >= argc && opt_files_from == nullptr)
    usage_error();
  if (std::getenv("VDEFSWARNING") != nullptr)
    ++opt_warning;
  if (file_test("r", ".notfunction"))
    notfunction_load(".notfunction");
  // Every record becomes a tag line; -r and -s ask VDEFS.
  static tag_text_sink text_sink;  // lives until exit
  tag_sink_set(&text_sink);
  def_lookup_hook = def_lookup_vdefs;
  if (opt_files_from == nullptr && opt_jobs <= 1) {
    for (int i = optind; i < argc; ++i) scan_file(argv[i]);
    // A file that could not be read has been reported; the others were scanned.
    return scan_read_failed ? 1 : 0;
  }

  // The whole list is read before the first file is scanned, so that a list
  // that cannot be read stops the run before any output, with or without -j.
  file_names listed;
  int error = 0;
  if (opt_files_from != nullptr &&
      file_list_read(opt_files_from, opt_null ? '\0' : '\n', &listed, &error) != FILE_LIST_OK) {
    fatal("cannot read the file list '%s': %s", opt_files_from, std::strerror(error));
  }
  std::vector<char*> paths(argv + optind, argv + argc);
  for (size_t start : listed.starts) paths.push_back(listed.block.data() + start);
  if (opt_jobs <= 1 || paths.size() <= 1) {
    for (char* path : paths) scan_file(path);
    return scan_read_failed ? 1 : 0;
  }
  std::vector<const char*> shared(paths.begin(), paths.end());
  stdio_sink sink;
  // A worker's fatal error has been written in its place; the status is the
  // worker's, or 1 when a worker could not read one of its files.
  return scan_jobs(shared, opt_jobs, scan_file_job, sink);
}
