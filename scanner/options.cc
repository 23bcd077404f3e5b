#include "scanner/options.h"

int opt_begin_block = 0;
int opt_define = 0;
int opt_end_block = 0;
int opt_no_tags = 0;
int opt_reference = 0;
int opt_symbol = 0;
int opt_typedef = 0;
int opt_verbose = 0;
int opt_warning = 0;
int opt_debug = 0;
int opt_check = 0;
int opt_version = 0;
int opt_help = 0;

const langmap_pair* langmap_pairs = nullptr;
int langmap_count = 0;

// TODO(cli): langmap_parse, notfunction_load, notfunction_lookup.
bool langmap_parse(const char*) { return false; }
void notfunction_load(const char*) {}
int notfunction_lookup(const char*) { return 0; }
