// Class K declares m, which the next line defines out of line with an empty body.
class K { public: void m(); };
void K::m() {}
