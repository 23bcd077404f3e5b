/* Typedefs over a struct, enums and a function pointer; use returns a node's value. */
typedef unsigned long ulong;
typedef struct node {
	struct node *next;
	int value;
} node_t, *node_p;
typedef enum { RED, GREEN = 2, BLUE } color;
typedef enum color_tag color2;
typedef struct node nodealias;
typedef int (*handler)(int sig);
int use(node_t *n) { return n->value; }
