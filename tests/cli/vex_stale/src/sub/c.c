/* Defines three, which takes no arguments and returns 3. */
int three(void) { return 3; }
