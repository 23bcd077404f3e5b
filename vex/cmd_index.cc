// vex index and vex update: their options; the work is vex/index.h's.
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/message.h"
#include "vex/commands.h"
#include "vex/files.h"
#include "vex/heap.h"
#include "vex/index.h"
#include "vex/scan.h"
#include "vex/store.h"

namespace {

// Written to standard output for -h and to standard error, through usage_error, for a bad command
// line; kUpdateHelp below leaves out the two options that parse rejects for update.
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

// Every command-line mistake ends here: the help goes to standard error and 2 is the exit status.
int usage_error(const char* help) {
  std::fputs(help, stderr);
  return 2;
}

// Parses the options of index (`is_update` false) or update into `opt`;
// returns -1 to go on, else the exit status.
int parse(int argc, char** argv, bool is_update, index_options* opt) {
  // The entries for langmap, files-from, full, no-wait and classic have no short letter in the
  // string given to getopt_long, so they exist only in long form; the all-zero entry ends the
  // table.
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
  // Resetting optind makes getopt_long start again at argv[1], which matters when an earlier parse
  // in the same process has already moved it.
  optind = 1;
  int c;
  while ((c = getopt_long(argc, argv, "j:0qvh", kLong, nullptr)) != -1) {
    switch (c) {
    case 'j': {
      char* end = nullptr;
      // The checks reject an empty or non-numeric argument (end == optarg), trailing text such as
      // "4x" (*end not NUL) and anything outside 1 to 1024, so "0" fails and "8" gives 8 jobs.
      const long v = std::strtol(optarg, &end, 10);
      if (end == optarg || *end != '\0' || v < 1 || v > 1024) {
        report_error("-j wants a number of processes from 1 to 1024.");
        return 2;
      }
      opt->jobs = static_cast<int>(v);
      break;
    }
    case 'L':
      if (is_update)
        return usage_error(help);
      opt->langmap = optarg;
      break;
    // An update rejects --langmap and --classic as usage errors rather than ignoring them.
    case 'C':
      if (is_update)
        return usage_error(help);  // an update keeps the index's rules
      opt->classic = true;
      break;
    case 'F':
      opt->files_from = true;
      opt->list_path = optarg;
      break;
    case '0':
      opt->nul = true;
      break;
    case 'f':
      opt->full = true;
      break;
    case 'W':
      opt->no_wait = true;
      break;
    case 'q':
      opt->quiet = true;
      break;
    case 'v':
      opt->verbose = true;
      break;
    // Help asked for is not an error: it goes to standard output and the status is 0.
    case 'h':
      std::fputs(help, stdout);
      return 0;
    // getopt_long returns '?' for an unknown option or a missing argument, which lands here.
    default:
      return usage_error(help);
    }
  }
  // -1 tells the caller to go on with the options gathered in opt.
  return -1;
}

}  // namespace

int cmd_index(int argc, char** argv) {
  index_options opt;
  if (const int st = parse(argc, argv, false, &opt); st >= 0)
    return st;
  // At most one operand, the directory to index.
  if (argc - optind > 1)
    return usage_error(kIndexHelp);
  // After this chdir the chosen directory is the current one, and every later path, the index's
  // included, is taken relative to it.
  if (optind < argc && chdir(argv[optind]) != 0) {
    report_error("cannot enter '%s': %s.", argv[optind], std::strerror(errno));
    return 2;
  }
  // An index above this directory stays as it is: say so, as the user may
  // have meant to update that one.
  std::string cwd, root, prefix;
  // The root directory has no parent to search, so it is skipped.
  if (files_cwd(&cwd) && cwd != "/") {
    // The parent is everything before the last '/', except that a single top-level name keeps the
    // '/': "/src" gives "/" and "/home/a/src" gives "/home/a".
    const std::string parent = cwd.substr(0, cwd.rfind('/') == 0 ? 1 : cwd.rfind('/'));
    if (store_find(parent, &root, &prefix)) {
      // Named as the other paths are, relative to here: one ".." a level.
      std::string up = "..";
      // Each '/' in cwd after the found root adds one level: cwd "/a/b/c" with root "/a" reads
      // "b/c", holds one '/', and gives "../..".
      for (size_t i = root.size() + 1; i < cwd.size(); ++i) {
        if (cwd[i] == '/')
          up += "/..";
      }
      warning("'%s' has an index of its own, which this one does not change", up.c_str());
    }
  }
  scan_ready_worker();
  heap_prepare();
  // false marks this run as an index, not an update.
  return index_run(opt, false);
}

int cmd_update(int argc, char** argv) {
  index_options opt;
  if (const int st = parse(argc, argv, true, &opt); st >= 0)
    return st;
  // An update takes no operands: the index is found from the current directory.
  if (optind != argc)
    return usage_error(kUpdateHelp);
  std::string cwd, root, prefix;
  // A current directory that cannot be read gets the same message as a missing index.
  if (!files_cwd(&cwd) || !store_find(cwd, &root, &prefix)) {
    report_error("no index in this directory or above it; run vex index.");
    return 2;
  }
  // The update runs from the index's root, as an index runs from its DIR.
  if (chdir(root.c_str()) != 0) {
    report_error("cannot enter '%s': %s.", root.c_str(), std::strerror(errno));
    return 2;
  }
  scan_ready_worker();
  heap_prepare();
  return index_run(opt, true);
}
