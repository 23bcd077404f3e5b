/*
 * Defines cmd_name, with external linkage so other files can use it, as "vex".
 */
#include "common/message.h"

extern const char cmd_name[] = "vex";
