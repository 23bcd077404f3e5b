/* Defines helper, which takes no arguments and returns 1. */
int helper(void) { return 1; }
