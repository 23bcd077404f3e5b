// vex lsp: the language server on standard input and output.
#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "common/message.h"
#include "vex/commands.h"
#include "vex/lsp_server.h"

namespace {

const char kHelp[] =
    "Usage: vex lsp [--stdio] [-v]\n"
    "Serve an editor over the Language Server Protocol on standard input and\n"
    "output: definitions, declarations, references, hover, completion, document\n"
    "and workspace symbols and the call hierarchy, from the index of the\n"
    "workspace folder the editor opens (or the index above it). A folder\n"
    "without an index is indexed first; saved files are brought into the\n"
    "index as vex update does. The log goes to standard error.\n"
    "      --stdio        the protocol on standard input and output (the only way)\n"
    "  -v, --verbose      log the time each request takes\n"
    "  -h, --help         this help\n";

}  // namespace

int cmd_lsp(int argc, char** argv) {
  static const option kLong[] = {{"stdio", no_argument, nullptr, 's'},
                                 {"verbose", no_argument, nullptr, 'v'},
                                 {"help", no_argument, nullptr, 'h'},
                                 {nullptr, 0, nullptr, 0}};
  optind = 1;
  bool verbose = false;
  int c;
  while ((c = getopt_long(argc, argv, "vh", kLong, nullptr)) != -1) {
    switch (c) {
    case 's':
      break;
    case 'v':
      verbose = true;
      break;
    case 'h':
      std::fputs(kHelp, stdout);
      return 0;
    default:
      std::fputs(kHelp, stderr);
      return 2;
    }
  }
  if (optind != argc) {
    report_error("vex lsp takes no arguments.");
    std::fputs(kHelp, stderr);
    return 2;
  }
  // The protocol gets standard output to itself: its descriptor moves
  // aside, and descriptor 1 becomes the log, so that nothing written to
  // standard output by mistake can break a message.
  const int out = fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (out < 0 || dup2(2, 1) < 0) {
    report_error("cannot set up standard output: %s.", std::strerror(errno));
    return 2;
  }
  // A client that goes away is seen as a failed write, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  return lsp_serve(0, out, verbose);
}
