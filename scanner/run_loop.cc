#include "scanner/run_loop.h"

void scan_file(char*) {}
int suffix_in_list(const char*, const char*) { return 0; }
int detect_cpp() { return 0; }
