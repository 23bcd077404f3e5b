#include <stdio.h>
#include "util.h"

#define SQUARE(x) ((x) * (x))
#define LIMIT 10
#define SPACED (1)

static int
helper(int a, int b)
{
	return SQUARE(a) + b;
}

/* old style */
int
sum(n, v)
	int n;
	int *v;
{
	int i, s = 0;
	for (i = 0; i < n; i++)
		s += v[i];
	return s;
}

int proto(int);
int twice(int x) __attribute__((const));

#ifdef USE_LONG
long compute(long x) {
#else
int compute(int x) {
#endif
	return helper(x, LIMIT);
}

#if 0
void disabled(void) {
#endif

struct point { int x, y; };
static const struct point origin = { 0, 0 };

void
report(const struct point *p)
{
	printf("%d %d\n", p->x, p->y);
}
