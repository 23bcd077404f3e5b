/*
 * Defines f under alternative #if/#else headers, then g, a function-pointer-returning signal, and
 * h.
 */
#if defined(A)
int f(void) {
#else
int f(int x) {
#endif
	if (x) { return 1; }
}
#ifdef B
}
#elif C
#endif
#endif
int g __P((int a)) { return f(a); }
void (*signal(int sig, void (*func)(int)))(int) { return 0; }
int __attribute__((unused)) h(void) { init(); }
