// vex's answer to the parsers' question "is this name defined?". Linked into
// the vex program itself (not its library), so that it takes the place of the
// scanner's own lookup: the parsers' questions go to the pass vex runs, which
// also notes every name asked, so that an update knows which files to scan
// again when a name gains its first definition or loses its last.
#include "scanner/def_lookup.h"

#include "vex/scan.h"

int def_lookup(const char* name) { return scan_lookup(name); }
