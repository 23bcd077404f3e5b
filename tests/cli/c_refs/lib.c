/* helper returns its argument unchanged, and compute passes its own argument through it. */
int helper(int a) { return a; }
int compute(int x) { return helper(x); }
#define MAXV 100
