class A {
  class B {
    class C {
      void f() {}
    };
  };
};
A::B::C::f();
}
}
}
