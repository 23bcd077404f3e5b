// vex: the suite's front end. One table names the commands: the usage text
// and the dispatch are both made from it.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "common/message.h"
#include "common/stdfd.h"
#include "vex/commands.h"

namespace {

struct command {
  const char* name;
  const char* args;
  const char* what;
  int (*run)(int argc, char** argv);
};

constexpr command kCommands[] = {
    {"index", "[DIR]", "build or bring up to date the index of DIR (default: .)", cmd_index},
    {"update", "", "bring the index up to date", cmd_update},
    {"def", "NAME", "where NAME is defined (every kind)", cmd_def},
    {"decl", "NAME", "where NAME is declared: prototypes", cmd_decl},
    {"ref", "NAME", "where NAME is referenced, with the caller", cmd_ref},
    {"sym", "NAME", "where NAME is used otherwise (names defined nowhere)", cmd_sym},
    {"use", "NAME", "references and symbols together", cmd_use},
    {"callers", "NAME", "the functions that call NAME (--depth N: their callers too)", cmd_callers},
    {"callees", "NAME", "what the body of NAME references (--depth N: and theirs)", cmd_callees},
    {"includes", "FILE", "the #include lines of FILE", cmd_includes},
    {"included-by", "FILE", "the files whose #include names FILE", cmd_included_by},
    {"tags", "", "write a vi tags file (-e: an Emacs TAGS file)", cmd_tags},
    {"lsp", "", "serve an editor over the Language Server Protocol", cmd_lsp},
};

void usage(FILE* out) {
  std::fputs("Usage: vex <command> [options] [args]\nCommands:\n", out);
  for (const command& c : kCommands) {
    std::string head = std::string(c.name) + (c.args[0] != '\0' ? " " : "") + c.args;
    std::fprintf(out, "  %-20s %s\n", head.c_str(), c.what);
  }
  std::fputs("Run 'vex <command> --help' for a command's options.\n", out);
}

}  // namespace

int main(int argc, char** argv) {
  stdfd_ensure();
  // 1 means "nothing found": every failure, the libraries' included, is 2.
  message_set_fatal_status(2);
  stdout_check_at_exit();
  std::set_new_handler(nomem_fatal);
  if (argc < 2) {
    usage(stderr);
    return 2;
  }
  const std::string cmd = argv[1];
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    usage(stdout);
    return 0;
  }
  if (cmd == "--version")
    show_version(nullptr, false);
  for (const command& c : kCommands) {
    if (cmd == c.name) {
      // Each command parses its own options, from its name on; getopt's
      // messages name it as "vex <command>".
      std::string self = std::string("vex ") + c.name;
      argv[1] = self.data();
      return c.run(argc - 1, argv + 1);
    }
  }
  report_error("'%s' is not a vex command.", cmd.c_str());
  usage(stderr);
  return 2;
}
