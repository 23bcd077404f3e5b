/*
 * geo::area returns the norm of a Point, which norm gives as 0.
 */
namespace geo {
struct Point {
  double norm() const { return 0; }
};
double area(const Point& p) { return p.norm(); }
}  // namespace geo
