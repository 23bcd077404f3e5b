/* Defines never, which takes no arguments and returns 0. */
int never(void) { return 0; }
