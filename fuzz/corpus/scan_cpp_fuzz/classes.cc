#include <vector>
namespace ns {
template <typename T, int N = 3>
class Box : public Base<T> {
 public:
  Box() : value_(T()) {}
  ~Box() {}
  explicit Box(const T& v) throw() { set(v); }
  T get() const { return value_; }
  Box& operator=(const Box& o) {
    value_ = o.value_;
    return *this;
  }
  bool operator<(const Box& o) const;
  class Inner {
    void run() { start(); }
  };

 private:
  T value_;
};
}  // namespace ns
template <class T>
bool ns::Box<T>::operator<(const Box& o) const {
  return value_ < o.value_;
}
int Foo::bar(int x) try { return helper(x); } catch (...) {
  throw Error("x");
}
struct S {
  int f();
};
friend class Bar;
class Fwd;
typedef std::vector<int> ivec;
typedef struct {
  int a;
} plain_t;
void use() {
  Foo* f = new Foo(1);
  delete f;
  ::init();
}
#define CALL(x) x()
#if X
int alt(int a) {
#else
int alt(long a) {
#endif
  return 0;
}
