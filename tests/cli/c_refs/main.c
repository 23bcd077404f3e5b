/*
 * Prints the sum of compute(argc) and helper(MAXV), then returns 0.
 */
#include <stdio.h>

int compute(int);

int
main(int argc, char **argv)
{
	extern int helper(int);
	int total = compute(argc) + helper(MAXV);
	printf("%d\n", total);
	return 0;
}
