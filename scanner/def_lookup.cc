#include "scanner/def_lookup.h"

int def_lookup(const char*) { return 0; }
