/* f returns 0, and g below returns its argument unchanged. */
int f(void) { return 0; }
int g(int x) { return x; }
