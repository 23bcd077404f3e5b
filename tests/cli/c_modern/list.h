/*
 * Declares a circular doubly linked list head with C linkage under C++. list_init makes an empty
 * list point to itself, which is the state list_empty tests for.
 */
#ifndef LIST_H
#define LIST_H

#ifdef __cplusplus
extern "C" {
#endif

struct list_head { struct list_head *next, *prev; };

static inline void list_init(struct list_head *h)
{
	h->next = h->prev = h;
}

static inline int list_empty(const struct list_head *h)
{
	return h->next == h;
}

int list_count(const struct list_head *h);

#ifdef __cplusplus
}
#endif

#endif
