/*
 * Derived::run and main both call helper; main also allocates a Base and calls make_base.
 */
#include "lib.h"
class Derived : public Base {
  void run() { helper(1); printf("x"); }
};
int count = helper(2), other;
int main(int argc, char **argv)
{
  extern int helper(int);
  Base *b = new Base;
  if (!b) throw Error();
  return helper(argc) + make_base() != 0;
}
