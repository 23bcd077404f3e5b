public class Outer {
  class Inner {
    int run() { return target(3); }
  }
  int target(int x) { return x; }
}
