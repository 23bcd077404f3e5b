/*
 * Allocates a buffer_t together with its data block and frees both. Appending copies a string's
 * bytes at len, without a terminating NUL.
 */
#include <stdlib.h>
#include <string.h>
#include "util.h"

buffer_t *
buffer_new(size_t size)
{
	buffer_t *b = malloc(sizeof *b);

	if (b == NULL)
		return NULL;
	/* MAX avoids a zero-byte request: a size of 0 gets a 1-byte block. */
	b->data = malloc(MAX(size, 1));
	b->len = 0;
	return b;
}

void
buffer_free(buffer_t *b)
{
	free(b->data);
	free(b);
}

int
buffer_append(buffer_t *b, const char *s)
{
	size_t n = strlen(s);

	memcpy(b->data + b->len, s, n);
	b->len += n;
	return 0;
}
