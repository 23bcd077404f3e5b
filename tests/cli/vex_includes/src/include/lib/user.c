/*
 * Reaches api.h by a quoted include next to this file; other returns api().
 */
#include "api.h"
int other(void) { return api(); }
