/* Defines f with an empty body, the only definition in this source. */
int f(void) {}
