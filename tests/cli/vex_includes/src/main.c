/*
 * main returns api(); one include names its header through the macro MACRO_HEADER.
 */
#include <stdio.h>
#include "include/lib/api.h"
#include MACRO_HEADER
int main(void) { return api(); }
