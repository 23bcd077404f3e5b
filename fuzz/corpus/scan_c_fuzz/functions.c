/*
 * Macros, a typedef'd struct and enum, a static helper, and a K&R-style main that prints helper's
 * result.
 */
#include <stdio.h>
#define MAX 10
#define SQUARE(x) ((x) * (x))
typedef struct point { int x, y; } point_t;
typedef enum { RED, GREEN = 2, BLUE } color;
static int helper(int a, char *b)
{
	return foo(a) + bar(b, SQUARE(a));
}
int
main(argc, argv)
int argc;
char **argv;
{
	printf("hello %d\n", helper(1, "x"));
	assert(argc > 0);
	return 0;
}
