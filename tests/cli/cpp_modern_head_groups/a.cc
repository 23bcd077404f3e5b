// alignas heads on specialized structs with inline members, followed by the free function h.
template <> struct alignas(16) S<int> { void f() {} };
struct alignas(8) T<char> final : B { int g() { return 0; } };
void h() {}
