/* Defines x, a function of no arguments that returns 0. */
int x(void) { return 0; }
