#include "scanner/parsers.h"

void parse_c(int) {}
