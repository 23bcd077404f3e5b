// vex: the suite's front end. `vex index` builds an index of a tree, `vex
// update` keeps it current, `vex def|ref|sym|use NAME` ask it, `vex tags`
// writes tags files from it.
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "common/message.h"
#include "vex/files.h"
#include "vex/index.h"
#include "vex/query.h"
#include "vex/store.h"
#include "vex/tags.h"

namespace {

// Set when main returns a status of its own; a run that ends any other way
// (fatal from a library) exits with 2, vex's status for an error, instead of
// the libraries' 1, which means "nothing found" here.
bool ending_normally = false;

void map_fatal_status() {
  if (ending_normally)
    return;
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(2);
}

const char kUsage[] =
    "Usage: vex <command> [options] [args]\n"
    "Commands:\n"
    "  index [DIR]   build or bring up to date the index of DIR (default: .)\n"
    "  update        bring the index up to date\n"
    "  def NAME      where NAME is defined\n"
    "  ref NAME      where NAME is referenced\n"
    "  sym NAME      where NAME is used otherwise\n"
    "  use NAME      references and symbols together\n"
    "  tags          write a vi tags file (-e: an Emacs TAGS file)\n"
    "Run 'vex <command> --help' for a command's options.\n";

const char kIndexHelp[] =
    "Usage: vex index [options] [DIR]\n"
    "Build the index of DIR (default: the current directory), or bring it up\n"
    "to date when it exists.\n"
    "  -j, --jobs N          scan with N processes (default: one per processor)\n"
    "      --langmap MAP     language map (default: "
    "c:.c.h,yacc:.y,asm:.s.S,java:.java,cpp:.c++.cc.cpp.cxx.hxx.C.H)\n"
    "      --files-from FILE index the files listed in FILE ('-': standard input)\n"
    "  -0, --null            the list is NUL-separated\n"
    "      --full            rebuild the whole index\n"
    "      --classic         scan with the classic rules, not vexscan --modern\n"
    "      --no-wait         fail at once when another index or update runs\n"
    "  -q, --quiet           no progress line\n"
    "  -v, --verbose         a summary of the work done\n"
    "  -h, --help            this help\n";

const char kUpdateHelp[] =
    "Usage: vex update [options]\n"
    "Bring the index found in this directory or above it up to date.\n"
    "  -j, --jobs N          scan with N processes (default: one per processor)\n"
    "      --files-from FILE take the files from FILE ('-': standard input)\n"
    "  -0, --null            the list is NUL-separated\n"
    "      --full            rebuild the whole index\n"
    "      --no-wait         fail at once when another index or update runs\n"
    "  -q, --quiet           no progress line\n"
    "  -v, --verbose         a summary of the work done\n"
    "  -h, --help            this help\n";

const char kQueryHelp[] =
    "Usage: vex %s [options] NAME\n"
    "%s\n"
    "  -p, --prefix   every name that begins with NAME\n"
    "      --grep     write path:line:text\n"
    "      --json     write one JSON object a line (name, path, line, text,\n"
    "                 kind, and caller: the enclosing definition)\n"
    "  -h, --help     this help\n"
    "Exit status: 0 found, 1 nothing found, 2 an error.\n";

int usage_error(const char* text) {
  std::fputs(text, stderr);
  return 2;
}

int cmd_index(int argc, char** argv, bool is_update) {
  static const option kLong[] = {{"jobs", required_argument, nullptr, 'j'},
                                 {"langmap", required_argument, nullptr, 'L'},
                                 {"files-from", required_argument, nullptr, 'F'},
                                 {"null", no_argument, nullptr, '0'},
                                 {"full", no_argument, nullptr, 'f'},
                                 {"no-wait", no_argument, nullptr, 'W'},
                                 {"quiet", no_argument, nullptr, 'q'},
                                 {"help", no_argument, nullptr, 'h'},
                                 {"verbose", no_argument, nullptr, 'v'},
                                 {"classic", no_argument, nullptr, 'C'},
                                 {nullptr, 0, nullptr, 0}};
  const char* help = is_update ? kUpdateHelp : kIndexHelp;
  index_options opt;
  int c;
  while ((c = getopt_long(argc, argv, "j:0qvh", kLong, nullptr)) != -1) {
    switch (c) {
    case 'j': {
      char* end = nullptr;
      long v = std::strtol(optarg, &end, 10);
      if (end == optarg || *end != '\0' || v < 1 || v > 1024) {
        std::fprintf(stderr, "vex: -j wants a number of processes from 1 to 1024.\n");
        return 2;
      }
      opt.jobs = static_cast<int>(v);
      break;
    }
    case 'L':
      if (is_update)
        return usage_error(help);
      opt.langmap = optarg;
      break;
    case 'C':
      if (is_update)
        return usage_error(help);  // an update keeps the index's rules
      opt.classic = true;
      break;
    case 'F':
      opt.files_from = true;
      opt.list_path = optarg;
      break;
    case '0':
      opt.nul = true;
      break;
    case 'f':
      opt.full = true;
      break;
    case 'W':
      opt.no_wait = true;
      break;
    case 'q':
      opt.quiet = true;
      break;
    case 'v':
      opt.verbose = true;
      break;
    case 'h':
      std::fputs(help, stdout);
      return 0;
    default:
      return usage_error(help);
    }
  }
  if (is_update) {
    if (optind != argc)
      return usage_error(help);
    std::string cwd, root, prefix;
    if (!files_cwd(&cwd) || !store_find(cwd, &root, &prefix)) {
      std::fprintf(stderr, "vex: no index in this directory or above it; run vex index.\n");
      return 2;
    }
    if (chdir(root.c_str()) != 0) {
      std::fprintf(stderr, "vex: cannot enter '%s': %s.\n", root.c_str(), std::strerror(errno));
      return 2;
    }
    return index_build(opt, true);
  }
  if (argc - optind > 1)
    return usage_error(help);
  if (optind < argc && chdir(argv[optind]) != 0) {
    std::fprintf(stderr, "vex: cannot enter '%s': %s.\n", argv[optind], std::strerror(errno));
    return 2;
  }
  return index_build(opt, false);
}

int cmd_query(int argc, char** argv, int kind) {
  static const option kLong[] = {{"prefix", no_argument, nullptr, 'p'},
                                 {"grep", no_argument, nullptr, 'g'},
                                 {"json", no_argument, nullptr, 'J'},
                                 {"help", no_argument, nullptr, 'h'},
                                 {nullptr, 0, nullptr, 0}};
  const char* what = kind == QUERY_DEF ? "Show where NAME is defined."
                     : kind == QUERY_REF
                         ? "Show where NAME is referenced (with the caller in --json)."
                     : kind == QUERY_SYM ? "Show the other uses of NAME (names defined nowhere)."
                                         : "Show every place NAME is used: references and symbols.";
  char help[2048];
  std::snprintf(help, sizeof help, kQueryHelp, argv[0], what);
  query_options opt;
  opt.kind = kind;
  int c;
  while ((c = getopt_long(argc, argv, "ph", kLong, nullptr)) != -1) {
    switch (c) {
    case 'p':
      opt.prefix = true;
      break;
    case 'g':
      opt.format = QUERY_GREP;
      break;
    case 'J':
      opt.format = QUERY_JSON;
      break;
    case 'h':
      std::fputs(help, stdout);
      return 0;
    default:
      return usage_error(help);
    }
  }
  if (argc - optind != 1)
    return usage_error(help);
  std::string name = argv[optind];
  if (name.empty() && !opt.prefix)
    return usage_error(help);
  return query_run(name, opt);
}

int run(int argc, char** argv) {
  if (argc < 2)
    return usage_error(kUsage);
  std::string cmd = argv[1];
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (cmd == "--version") {
    ending_normally = true;
    show_version(nullptr, false);
  }
  // Each command parses its own options from its name on, as git does.
  argc -= 1;
  argv += 1;
  optind = 1;
  if (cmd == "index")
    return cmd_index(argc, argv, false);
  if (cmd == "update")
    return cmd_index(argc, argv, true);
  if (cmd == "def")
    return cmd_query(argc, argv, QUERY_DEF);
  if (cmd == "ref")
    return cmd_query(argc, argv, QUERY_REF);
  if (cmd == "sym")
    return cmd_query(argc, argv, QUERY_SYM);
  if (cmd == "use")
    return cmd_query(argc, argv, QUERY_USE);
  if (cmd == "tags")
    return tags_command(argc, argv);
  std::fprintf(stderr, "vex: '%s' is not a vex command.\n", cmd.c_str());
  return usage_error(kUsage);
}

}  // namespace

int main(int argc, char** argv) {
  std::set_new_handler(nomem_fatal);
  std::atexit(map_fatal_status);
  int status = run(argc, argv);
  std::fflush(stdout);
  if (std::ferror(stdout))
    status = 2;
  ending_normally = true;
  return status;
}
