}} class X {
 void a() {
