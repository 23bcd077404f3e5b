/* A C++ class in a .c file; its get returns 1. */
class Foo {
public:
	int get() { return 1; }
};
