// Definitions of a small C++ file.
#include <cstdio>
#define SQUARE(x) ((x) * (x))
#define LIMIT 10

class Shape : public Base {
 public:
  Shape() : w_(0) {}
  ~Shape() {}
  virtual double area() const = 0;
  int width() const { return w_; }
  // A nested class with no access label, so its constructor and len are private.
  class Side {
    Side() {}
    int len() { return 1; }
  };
 private:
  int w_;
};

template <class T>
T biggest(T a, T b)
{
  return a > b ? a : b;
}

// A constructor taking a width, defined outside the class, whose body declares only the default
// constructor.
Shape::Shape(int w) : w_(w) {}
bool operator==(const Shape& a, const Shape& b) { return true; }
typedef struct { int x, y; } point_t;
