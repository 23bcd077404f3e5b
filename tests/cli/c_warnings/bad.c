if (x) y();
}
#define OPEN {
int f(void) {
	return 0;
}
#else
#endif
#endif
int g(void) {
#if A
