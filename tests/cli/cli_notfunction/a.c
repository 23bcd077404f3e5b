/* real returns 0; it is followed by a macro-style head WRAPPER(x) and a head with no return type. */
int real(void) { return 0; }
WRAPPER(x) { return 1; }
spaced(void) { }
