/* Defines one, which returns 1, and two, which returns one(). */
int one(void) { return 1; }
int two(void) { return one(); }
