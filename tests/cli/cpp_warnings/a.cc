if (ready) go();
#define OPEN {
void f() {
  try { g(); } catch (int) { }
}
}
template <class T
