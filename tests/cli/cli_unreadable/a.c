/* Defines first, which takes no arguments and returns 0. */
int first(void) { return 0; }
