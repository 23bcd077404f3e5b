/* Class Foo declares a virtual get, defined below as returning set(1). */
class Foo { public: Foo(); virtual int get(); };
int Foo::get() { return set(1); }
