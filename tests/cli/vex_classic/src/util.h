/*
 * The buffer_t type, its three functions, MAX and BUFSIZE, guarded against double inclusion.
 */
#ifndef UTIL_H
#define UTIL_H

#include <stddef.h>

#define MAX(a, b) ((a) > (b) ? (a) : (b))
#define BUFSIZE 4096

typedef struct buffer {
	char *data;
	size_t len;
} buffer_t;

buffer_t *buffer_new(size_t size);
void buffer_free(buffer_t *b);
int buffer_append(buffer_t *b, const char *s);

#endif
