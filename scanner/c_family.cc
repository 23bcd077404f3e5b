#include "scanner/c_family.h"

int is_ref_word(const char*) { return 0; }
int family_is_definition(const c_family&, int) { return 0; }
void family_typedef_scan(const c_family&, int) {}
