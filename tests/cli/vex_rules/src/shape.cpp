namespace geo {
class Shape {
public:
  int area () { return target (1); }
};
}
int Shape_free () { return target (2); }
