/*
 * Shape is an abstract base whose describe prints the area returned by the virtual area. Circle
 * computes pi times r squared, and total_area adds up the areas of n shapes.
 */
#include <cmath>

namespace geo {

class Shape {
 public:
  Shape() {}
  virtual ~Shape() {}
  virtual double area() const = 0;
  void describe() const { print_area(area()); }
};

class Circle : public Shape {
 public:
  explicit Circle(double r) : r_(r) {}
  double area() const { return M_PI * r_ * r_; }

 private:
  double r_;
};

}  // namespace geo

double total_area(const geo::Shape* shapes[], int n) {
  double sum = 0;
  // When n is 0 or negative the loop never runs and the result is 0.
  for (int i = 0; i < n; ++i) sum += shapes[i]->area();
  return sum;
}
