/* Defines last, which takes no arguments and returns 0. */
int last(void) { return 0; }
