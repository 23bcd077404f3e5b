// Empty classes Base and Error, a helper that returns its argument, and make_base, which allocates
// a Base.
class Base { };
class Error { };
int helper(int n) { return n; }
Base *make_base() { return new Base; }
