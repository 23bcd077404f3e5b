/* Macros, an attributed allocator prototype, target's prototype, struct, union and enum types, and
   counter_limit initialized from LIMIT. */
#define LIMIT 64
#define MAX(a, b) ((a) > (b) ? (a) : (b))
extern void *alloc (unsigned long) __attribute__ ((__malloc__));
int target (int);
typedef struct node { struct node *next; } node_t;
union value { int i; double d; };
enum color { RED, GREEN = 2 };
extern int counter;
int counter_limit = LIMIT;
