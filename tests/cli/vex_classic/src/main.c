/*
 * Given exactly one argument, appends it to a buffer before yyparse runs; with two or more
 * arguments it prints usage and returns 2.
 */
#include <stdio.h>
#include "util.h"

extern int yyparse(void);

static void
usage(void)
{
	fprintf(stderr, "usage: calc [expr]\n");
}

int
main(int argc, char **argv)
{
	buffer_t *b = buffer_new(BUFSIZE);

	if (argc > 2) {
		usage();
		return 2;
	}
	if (argc == 2)
		buffer_append(b, argv[1]);
	yyparse();
	buffer_free(b);
	return 0;
}
