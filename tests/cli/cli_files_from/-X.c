/* A function-like macro that yields its argument, then an empty function h. */
#define M(x) (x)
void h(void) {}
