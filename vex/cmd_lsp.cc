// vex lsp: the language server (vex/lsp/).
#include "common/message.h"
#include "vex/commands.h"

int cmd_lsp(int, char**) {
  report_error("the language server is not built in yet.");
  return 2;
}
