// vexscan: options, the early exits, the language map, the not-function list,
// then one scan_file per file argument in the order given.
#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/message.h"
#include "common/stdfd.h"
#include "common/path.h"
#include "scanner/options.h"
#include "scanner/run_loop.h"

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
    "       Default mapping is 'c:.c.h,yacc:.y,asm:.s.S,java:.java,cpp:.c++.cc.cpp.cxx.hxx.C.H'.\n";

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
    {nullptr, 0, nullptr, 0},
};

[[noreturn]] void usage_error() {
  std::fputs(kUsage, stderr);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  stdfd_ensure();  // before anything is opened: no file may become fd 0-2
  // A failed operator new ends the run like every other shortage.
  std::set_new_handler(nomem_fatal);
  // Tag lines are many and short: into a file or a pipe, write them in large
  // blocks (a terminal keeps its line buffering).
  if (!isatty(STDOUT_FILENO)) std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);

  const char* langmap = DEFAULT_LANGMAP;
  int index = 0;
  int c;
  while ((c = getopt_long(argc, argv, "bdenrstvw", kLongOptions, &index)) != -1) {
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
  if (optind >= argc)
    usage_error();
  if (std::getenv("VDEFSWARNING") != nullptr)
    ++opt_warning;
  if (file_test("r", ".notfunction"))
    notfunction_load(".notfunction");
  for (int i = optind; i < argc; ++i) scan_file(argv[i]);
  return 0;
}
