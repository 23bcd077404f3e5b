// Two macro definitions, each followed by an empty function definition.
#define S struct
int f(void) {}
#define P(a) a ##
int g(void) {}
