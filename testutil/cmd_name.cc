#include "common/message.h"

// The common library's own tests run under this name.
extern const char cmd_name[] = "vextest";
