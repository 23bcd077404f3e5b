/*
 * geo::Shape::area, the free function Shape_free and a packed Header's size each return target's
 * result.
 */
namespace geo {
class Shape {
public:
  int area () { return target (1); }
};
}
int Shape_free () { return target (2); }
struct __attribute__((packed)) Header { int size() const { return target (6); } };
