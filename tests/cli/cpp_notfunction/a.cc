// Namespace macros wrap class A, whose body opens with a macro call, and the function g.
BEGIN_NAMESPACE(app)
class A { DECLARE(A) void f() {} };
void g() {}
END_NAMESPACE(app)
