#include "scanner/parsers.h"

void parse_asm() {}
