/*
 * Calls api through the header found on the include path as lib/api.h.
 */
#include <lib/api.h>
int drv(void) { return api(); }
