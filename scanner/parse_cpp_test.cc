#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/dbop.h"
#include "scanner/def_lookup.h"
#include "scanner/options.h"
#include "scanner/parsers.h"
#include "testutil/scan.h"
#include "testutil/testutil.h"

namespace {

// Option letters, as testutil/scan.h reads them ("rd" is -r -d).
using Flags = std::string;

// Runs parse_cpp over `src` as a.cc in the current directory.
captured scan_here(const std::string& src, const Flags& f) {
  return run_parser("a.cc", src, f, [] { parse_cpp(); });
}

captured scan_cpp(const std::string& src, const Flags& f) {
  return scan_source("a.cc", src, f, [] { parse_cpp(); });
}

std::string tags(const std::string& src, const Flags& f = {}) {
  return tag_names(scan_cpp(src, f).out);
}

struct Case {
  const char* src;
  const char* want;
};

TEST(ParseCpp, Definitions) {
  const Case kCases[] = {
      {"int f(int a) { }\n", "f:1"},
      {"void A::f(int x) { }\n", "f:1"},
      {"A::A() : b(1), c(2) { }\n", "A:1"},
      {"A::~A() { }\n", "A:1"},
      {"int\nf\n(int a)\n{\n}\n", "f:2"},
      {"int f /* x */ (int a) { }\n", ""},
      {"class A { A() {} ~A() {} void g() {} int h(); };\n", "A:1 g:1"},
      {"class A { class B { B() {} void k() {} }; };\n", "A:1 B:1 k:1"},
      {"class A {\n class B { };\n B() {}\n};\n", "A:1 B:2 B:3"},
      {"class A : public B { void f() {} };\nvoid g() {}\n", "A:1 f:1 g:2"},
      {"struct S { void f() {} };\n", ""},
      {"namespace N { void f() {} }\n", ""},
      {"extern \"C\" { void f() {} }\n", ""},
      {"class A { virtual void f() = 0; int g(int); int h(int), k(int); };\n", "A:1"},
      {"virtual void f() = 0;\nint f(int);\nint f(int), g(int);\n", ""},
      {"int f() const { }\nint g() throw() { }\n", "f:1 g:2"},
      {"int f() const;\nint g() { }\n", "f:1"},
      {"int operator==(const A&) const { }\nint g() { }\n", "g:2"},
      {"template <class T> T max(T a, T b) { }\n", "max:1"},
      {"template <class T> class V { void f() {} };\n", "V:1 f:1"},
      {"template <class T = X<Y>, class U = Z> void f() {}\n", "f:1"},
      {"class A;\nvoid f() { }\n", "A:1 f:2"},
      {"friend class A;\nvoid f() { }\n", "A:1 f:2"},
      // The head stays pending: f is no candidate and its '{' opens "A".
      {"class A *p;\nvoid f() { }\nvoid g() { }\n", "A:1 g:3"},
      {"class A *p;\nvoid A() { }\nvoid g() { }\n", "A:1 g:3"},
      {"int x = f();\nint g() { }\n", "g:2"},
      {"int x = 1; int f() { }\n", "f:1"},
      {"throw;\nvoid f() {}\n", "f:2"},
      {"void f() { g(); if (x) { h(); } }\n", "f:1"},
      {"#define M void f() {}\nvoid g() {}\n", "g:2"},
      {"#define F(x) ((x)+1)\n#define N 10\n", "F:1"},
      {"#define F (x)\n", ""},
      // A line end or a brace after a head keyword is never swallowed.
      {"#define NEW new\nvoid f() {}\n", "f:2"},
      {"#define CLASS class\nvoid f() {}\n", "f:2"},
      {"#define S struct\nvoid f() {}\n", "f:2"},
      {"#define P(a) a ##\nvoid f() {}\n", "P:1 f:2"},
      {"void g() { struct }\nvoid f() {}\n", "g:1 f:2"},
      {"void g() { a ## }\nvoid f() {}\n", "g:1 f:2"},
      {"struct\n{ int a; } s;\nvoid f() {}\n", "f:3"},
      // An anonymous class body is a plain block: A's body stays open.
      {"class A { class { int a; } s; A() {} };\n", "A:1"},
      {"void f() {\n#ifdef X\n  if (a) {\n#else\n  if (b) {\n#endif\n  }\n}\nvoid g() {}\n",
       "f:1 g:9"},
      {"#ifdef X\nvoid f(int a) {\n#else\nvoid f(long a) {\n#endif\n}\n", "f:2 f:4"},
      {"#if 0\nvoid f() {\n#endif\nvoid g() {}\n", "f:2 g:4"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.want, tags(c.src)) << c.src;
}

TEST(ParseCpp, DefineAndTypedefOptions) {
  struct OptCase {
    const char* src;
    Flags flags;
    const char* want;
  };
  const Flags d = "d";
  const Flags t = "t";
  const OptCase kCases[] = {
      {"#define F(x) ((x)+1)\n#define N 10\n", d, "F:1 N:2"},
      {"#define N 10\n", {}, ""},
      {"typedef struct { int a; } foo_t;\n", t, "foo_t:1"},
      {"typedef struct tag {\n int a;\n} name, *pname;\n", t, "name:3 pname:3"},
      {"typedef struct tag name;\n", t, "name:1"},
      {"typedef union { int a; long b; } u_t;\n", t, "u_t:1"},
      {"typedef enum { RED, GREEN = 2 } color;\n", t, "RED:1 GREEN:1 color:1"},
      {"typedef int (*handler)(int sig);\n", t, ""},
      {"typedef unsigned long ulong;\n", t, "ulong:1"},
      {"class A { typedef int T; void f() {} };\n", t, "A:1 T:1 f:1"},
      {"typedef int T;\n", {}, ""},
      {"void f() { typedef int T; }\nvoid g() {}\n", t, "f:1 T:1 g:2"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.want, tags(c.src, c.flags)) << c.src;
}

TEST(ParseCpp, Symbols) {
  const Flags s = "s";
  const Flags sd = "sd";
  const Flags st = "st";
  struct OptCase {
    const char* src;
    Flags flags;
    const char* want;
  };
  const OptCase kCases[] = {
      {"int x = y;\n", s, "x:1 y:1"},
      {"int f(struct stat *sb, size_t n) { return n; }\n", s, "stat:1 sb:1 size_t:1 n:1 n:1"},
      {"int operator==(const A&) const { }\n", s, "A:1"},
      {"template <class T> T max(T a, T b) { }\n", s, "T:1 T:1 T:1 a:1 T:1 b:1"},
      {"#define F(x) ((x)+1)\n", s, "x:1 x:1"},
      {"#define N 10\n", s, "N:1"},
      {"#define N 10\n", sd, ""},
      {"#if defined(FOO) && BAR\n#endif\n", s, "FOO:1 BAR:1"},
      {"#ifdef notdef\n#endif\n", s, ""},
      {"#undef X\n", s, "X:1"},
      {"#include <vector>\n#pragma once\n", s, ""},
      {"struct S { int a; };\n", s, "S:1 a:1"},
      {"class A { };\n", s, ""},
      {"a ## b\n", s, "a:1"},
      {"typedef int (*handler)(int sig);\n", st, "handler:1 sig:1"},
      {"typedef enum e { RED } color;\n", st, "e:1"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.want, tags(c.src, c.flags)) << c.src;
}

// -r and -s against a VDEFS that lists a few names.
TEST(ParseCpp, ReferencesAndDatabaseSymbols) {
  temp_dir dir;
  unsetenv("VDEFSDBPATH");
  {
    dbop_ptr db(dbop_open("VDEFS", DBOP_CREATE, 0644, 0));
    for (const char* name : {"helper", "Base", "Err", "Widget", "make", "run"}) {
      dbop_put(db.get(), name, "1");
    }
  }
  def_lookup_reset();
  const Flags r = "r";
  const Flags rd = "rd";
  const Flags rt = "rt";
  const Flags sd = "sd";
  const Flags st = "st";
  struct OptCase {
    const char* src;
    Flags flags;
    const char* want;
  };
  const OptCase kCases[] = {
      {"void f() { helper(); other(); }\n", r, "helper:1"},
      {"int helper(int);\nint other(int);\n", r, "helper:1"},
      {"int helper(int) { }\n", r, ""},
      // After '=' a call is no candidate: its arguments are no header words.
      {"int x = make(abcd);\n", r, "make:1"},
      {"int f(struct stat *sb, size_t n) { }\n", r, "stat:1"},
      {"class A : public Base { };\n", r, "Base:1"},
      {"class A *p;\nvoid f() { helper(); }\n", r, "helper:2"},
      {"void f() { throw Err(1); }\n", r, "Err:1"},
      {"Widget *w = new Widget;\n", r, "Widget:1"},
      {"Widget *w = new Widget;\n", rd, "Widget:1 Widget:1"},
      {"void f() { extern int run(void); run(); }\n", r, "run:1"},
      {"extern int run(void);\n", r, "run:1"},
      {"#define M(a) helper(a)\n", r, "helper:1"},
      {"template <class T> void f(T t) { run(); }\n", r, "run:1"},
      {"int operator+(Base b) { helper(); }\n", r, "helper:1"},
      {"typedef Base mytype;\n", rt, "Base:1"},
      {"typedef struct { Base b; } s_t;\n", rt, "Base:1"},
      {"int x = helper + other;\n", sd, "x:1 other:1"},
      {"typedef struct tag { int a; Base b; } name;\n", st, "tag:1 a:1 b:1"},
      {"typedef Base mytype;\ntypedef Other t2;\n", st, "Other:2"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.want, tag_names(scan_here(c.src, c.flags).out)) << c.src;
  def_lookup_reset();
}

TEST(ParseCpp, Warnings) {
  const Flags w = "w";
  const Flags wt = "wt";
  struct OptCase {
    const char* src;
    Flags flags;
    const char* want;
  };
  const OptCase kCases[] = {
      {"void f() { }\n", w, ""},
      {"", w, ""},
      {"}\nvoid f() {}\n", w, "Warning: missing left '{' [+1 a.cc].\n"},
      {"if (x) ;\n", w, "Warning: Out of function.       if [+1 a.cc]\n"},
      {"try { } catch (E e) { }\n", w,
       "Warning: Out of function.      try [+1 a.cc]\nWarning: Out of function.    catch [+1 a.cc]\n"},
      {"throw;\ndelete p;\n", w,
       "Warning: Out of function.    throw [+1 a.cc]\nWarning: Out of function.   delete [+2 a.cc]\n"},
      {"void f() { if (x) return; }\n#define R return\n", w, ""},
      {"#define L {\nvoid f() {}\n", w,
       "Warning: different level before and after #define macro. reseted. [+1 a.cc].\n"},
      {"template <class T\n", w, "Warning: templete <...> isn't closed. [+1 a.cc].\n"},
      {"int operator+\n\n", w, "Warning: '{' doesn't exist after 'operator'. [+2 a.cc].\n"},
      {"void f() {\n  g();\n", w, "Warning: {} block unmatched. (last at level 1.)[+2 a.cc]\n"},
      {"#if X\n#ifdef Y\n", w, "Warning: #if block unmatched. (last at level 2.)[+2 a.cc]\n"},
      {"class A {\n#if X\n", w,
       "Warning: {} block unmatched. (last at level 1.)[+2 a.cc]\n"
       "Warning: #if block unmatched. (last at level 1.)[+2 a.cc]\n"},
      {"typedef struct { int a;\n", wt,
       "Warning: unexpected eof. [+1 a.cc]\n"
       "Warning: {} block unmatched. (last at level 1.)[+1 a.cc]\n"},
      {"typedef struct { int a;\n", w,
       "Warning: {} block unmatched. (last at level 1.)[+1 a.cc]\n"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.want, scan_cpp(c.src, c.flags).err) << c.src;
    // Without -w the same sources write nothing on standard error.
    Flags quiet = c.flags;
    std::erase(quiet, 'w');
    EXPECT_EQ("", scan_cpp(c.src, quiet).err) << c.src;
  }
}

// The macro line end puts the level back, with or without warnings: a
// function after it is still at file level.
TEST(ParseCpp, MacroLevelIsRestored) {
  EXPECT_EQ("g:2", tags("#define L {\nvoid g() {}\n"));
  EXPECT_EQ("g:2", tags("#define R }\nvoid g() {}\n"));
  EXPECT_EQ("g:3", tags("#define L { \\\n  x\nvoid g() {}\n"));
}

TEST(ParseCpp, ForcedBlockLevels) {
  const Flags b = "bw";
  const Flags e = "ew";
  const Flags plain = "w";
  struct OptCase {
    const char* src;
    Flags flags;
    const char* tags;
    const char* err;
  };
  const OptCase kCases[] = {
      {"void f() {\n{\n}\nvoid g() {}\n", b, "f:1 g:4",
       "Warning: forced level 1 block start by '{' at column 0 [+2 a.cc].\n"},
      {"void f() {\n{\n}\nvoid g() {}\n", plain, "f:1",
       "Warning: {} block unmatched. (last at level 1.)[+4 a.cc]\n"},
      {"void f()\n{\n}\n", b, "f:1", ""},
      {"void f() {\n  if (x) {\n  }\n}\n", b, "f:1", ""},
      {"void f() {\n  {\n}\nvoid g() {}\n", e, "f:1 g:4",
       "Warning: forced level 0 block end by '}' at column 0 [+3 a.cc].\n"},
      {"void f() {\n  {\n  }\n}\n", e, "f:1", ""},
  };
  for (const auto& c : kCases) {
    captured got = scan_cpp(c.src, c.flags);
    EXPECT_EQ(c.tags, tag_names(got.out)) << c.src;
    EXPECT_EQ(c.err, got.err) << c.src;
  }
}

// A forced level can drop past several class bodies; each '}' then closes at
// most one of them, so the inner class stays open until its own brace count.
TEST(ParseCpp, ForcedLevelPopsOneClassPerBrace) {
  const Flags e = "e";
  // C stands below A's body level: no candidate. The next '}' closes A.
  EXPECT_EQ("A:1 B:2 D:6", tags("class A {\n class B {\n}\n C() {}\n}\nvoid D() {}\n", e));
}

TEST(ParseCpp, TagLineAndTrace) {
  const Flags dbg = "D";
  captured got = scan_cpp("class A {\n\tvoid g(int)\n\t{ }\n};\n", dbg);
  EXPECT_EQ(
      "A                   1 a.cc             class A {\n"
      "g                   2 a.cc             \tvoid g(int)\n",
      got.out);
  EXPECT_EQ(
      "[0001]class\n"
      "[0001]class A {\n"
      "[0001]{\n"
      "[0003]    \tvoid g(int)\n"
      "[0003]    {\n"
      "[0003]    }\n"
      "[0004]}\n",
      got.err);

  const Flags sym_dbg = "Ds";
  EXPECT_EQ("[0001]    template <class T>\n", scan_cpp("template <class T>\n", sym_dbg).err);
}

TEST(ParseCpp, NoTagsStillTraces) {
  captured got = scan_cpp("void f() {}\n", "nD");
  EXPECT_EQ("", got.out);
  EXPECT_EQ("[0001]void f() {}\n[0001]{\n[0001]}\n", got.err);
}

TEST(ParseCppDeathTest, StackLimits) {
  struct DeathCase {
    std::string src;
    const char* message;
  };
  std::string classes;
  for (int i = 0; i < 100; ++i) classes += "class C" + std::to_string(i) + " {\n";
  std::string conds;
  for (int i = 0; i < 100; ++i) conds += "#if X\n";
  const DeathCase kCases[] = {
      {classes, "^vexscan: class stack over flow\\.\\[a\\.cc\\]\n$"},
      {conds, "^vexscan: #if pifstack over flow\\. \\[a\\.cc\\]\n$"},
  };
  option_reset reset;
  temp_dir dir;  // made here: the dying child cannot remove it
  for (const auto& c : kCases) {
    write_file("a.cc", c.src);
    // Not captured: the death test reads the child's standard error itself.
    EXPECT_EXIT(
        {
          if (tok_open("a.cc"))
            parse_cpp();
        },
        testing::ExitedWithCode(1), c.message)
        << c.message;
  }
}

// 99 open class bodies and 99 open conditionals are within the limits.
TEST(ParseCpp, DeepButWithinLimits) {
  std::string src;
  for (int i = 0; i < 99; ++i) src += "#if X\nclass C" + std::to_string(i) + " {\n";
  src += "void f() {}\n";
  for (int i = 0; i < 99; ++i) src += "};\n#endif\n";
  src += "void g() {}\n";
  std::string got = tags(src);
  EXPECT_EQ(0u, got.find("C0:2 C1:4 ")) << got.substr(0, 40);
  EXPECT_NE(std::string::npos, got.find(" C98:198 f:199 g:398")) << got.substr(got.size() - 40);
}

// Nesting far beyond the stacks and odd bytes must neither crash nor recurse.
TEST(ParseCpp, HostileInput) {
  std::string braces(200000, '{');
  braces += "\nvoid f() {}\n";
  EXPECT_EQ("", tags(braces));
  const Flags w = "w";
  std::string closers(1000, '}');
  closers += "\nvoid f() {}\n";
  captured got = scan_cpp(closers, w);
  EXPECT_EQ("f:2", tag_names(got.out));
  // A NUL ends what the reader sees of its line.
  const char kBin[] = "void \xff\xfe(int) {}\n\x01\x80 g\0() {}\nvoid h() {}\n";
  EXPECT_EQ("\xff\xfe:1 h:3", tags(std::string(kBin, sizeof kBin - 1)));
}

}  // namespace

// --modern (M): namespace and linkage braces, struct bodies, operators and
// destructors. The same sources without M are pinned above.
TEST(ParseCpp, ModernDefinitions) {
  const Case kCases[] = {
      {"namespace N { void f() {} }\n", "f:1"},
      {"namespace { void f() {} }\n", "f:1"},
      {"namespace a::b {\nvoid f() {}\n}\nvoid g() {}\n", "f:2 g:4"},
      {"inline namespace v1 { void f() {} }\n", "f:1"},
      {"namespace a { namespace b { void f() {} } void g() {} }\n", "f:1 g:1"},
      {"namespace std _GLIBCXX_VISIBILITY(default) {\nvoid f() {}\n}\n", "f:2"},
      {"extern \"C\" { void f() {} }\n", "f:1"},
      {"extern \"C++\"\n{\nvoid f() {}\n}\n", "f:3"},
      {"extern \"C\" void f();\nvoid g() {}\n", "g:2"},
      {"using namespace std;\nvoid f() {}\n", "f:2"},
      {"namespace fs = std::filesystem;\nvoid f() {}\n", "f:2"},
      // A function body inside a namespace is still a body.
      {"namespace N { void f() { g(); } }\n", "f:1"},
      // A class in a namespace: its members, then the namespace again.
      {"namespace N {\nclass A { void f() {} };\nvoid g() {}\n}\n", "A:2 f:2 g:3"},
      // The closing brace under a conditional, as C headers write it.
      {"#ifdef __cplusplus\nextern \"C\" {\n#endif\nint f(void) { }\n#ifdef __cplusplus\n}\n"
       "#endif\nint g(void) { }\n",
       "f:4 g:8"},
      // Two heads in two branches: the #endif keeps the first branch's block.
      {"#ifdef X\nnamespace a {\n#else\nnamespace b {\n#endif\nvoid f() {}\n}\nvoid g() {}\n",
       "f:6 g:8"},
      // A namespace opened on a #define line is no block.
      {"#define BEGIN namespace n {\nBEGIN\nvoid f() {}\n", "f:3"},
      {"struct S { S() {} void f() {} int g(); };\n", "S:1 f:1"},
      {"struct S : Base { void f() {} };\nvoid g() {}\n", "S:1 f:1 g:2"},
      {"struct S final { void f() {} };\n", "S:1 f:1"},
      {"class API A { A() {} void f() {} };\n", "A:1 f:1"},
      {"struct API S { S() {} void f() {} };\n", "S:1 f:1"},
      {"class API A final : B { A() {} void f() {} };\n", "A:1 f:1"},
      {"struct a b c;\nvoid f() {}\n", "f:2"},
      // Template arguments and attributes are no names; a head without a
      // body neither reports nor opens a class.
      {"template <> struct S<int> { void f() {} };\n", "S:1 f:1"},
      {"class alignas(8) A { void f() {} };\n", "A:1 f:1"},
      // Attributes anywhere in a head; an export word before the name.
      {"struct __attribute__((packed)) Header { int size() const { return 4; } };\n",
       "Header:1 size:1"},
      {"class __attribute__((visibility(\"default\"))) Api { void g() { } };\n", "Api:1 g:1"},
      {"class DECL_EXPORT __attribute__((deprecated)) Old { void h() {} };\n", "Old:1 h:1"},
      {"class DECL_EXPORT alignas(8) R final : public B { void k() {} };\n", "R:1 k:1"},
      {"struct alignas(16) [[nodiscard]] P { void i() {} };\n", "P:1 i:1"},
      {"class [[gnu::visibility(\"hidden\")]] DECL_EXPORT V { void v() {} };\n", "V:1 v:1"},
      {"struct __declspec(dllexport) W { W() {} void w() {} };\n", "W:1 w:1"},
      {"struct __attribute__((packed)) { int a; } s;\nvoid f() {}\n", "f:2"},
      {"class Q { friend class P<Q>; int g() const { return 0; } };\n", "Q:1 g:1"},
      {"class A *p;\nvoid f() { }\n", "f:2"},
      {"class A;\nvoid f() { }\n", "f:2"},
      {"struct S f(void) { }\nstatic struct S *g(int a) { }\n", "f:1 g:2"},
      // A struct without a body names no class and waits for nothing.
      {"struct stat sb;\nvoid f() {}\n", "f:2"},
      {"struct S;\nvoid f() {}\n", "f:2"},
      {"void f() { struct S *p = 0; if (p) { } }\nvoid g() {}\n", "f:1 g:2"},
      {"struct { int a; } s;\nvoid f() {}\n", "f:2"},
      {"class A { ~A() {} };\nA::~A() {}\n", "A:1 ~A:1 ~A:2"},
      {"class A { ~A(); };\n", "A:1"},
      {"int x = ~y;\nvoid f() {}\n", "f:2"},
      {"bool operator==(const A&, const A&) { }\n", "operator==:1"},
      {"struct A { A& operator=(const A&) { } bool operator()(int) const { } };\n",
       "A:1 operator=:1 operator():1"},
      {"int A::operator[](int i) { }\nA operator<<(A, int) { }\n", "operator[]:1 operator<<:2"},
      {"void* operator new(size_t n) { }\nvoid operator delete[](void* p) { }\n",
       "operatornew:1 operatordelete[]:2"},
      {"struct A { operator bool() const { } operator const char*() { } };\n",
       "A:1 operatorbool:1 operatorconstchar*:1"},
      {"struct A { bool operator<(const A&) const; };\nvoid f() {}\n", "A:1 f:2"},
      {"struct B : A { using A::operator=; void f() {} };\n", "B:1 f:1"},
      {"void f() { a.operator+(b); }\nvoid g() {}\n", "f:1 g:2"},
      // Only "template <" opens a header: a C variable of that name (in a
      // file sent to this parser for the word) hides nothing after it.
      {"int template = 1;\nvoid f() {}\n", "f:2"},
      {"void f() { x.template get<int>(); }\nvoid g() {}\n", "f:1 g:2"},
      {"template <class T> struct V { T get() { return T(); } };\n", "V:1 get:1"},
      // A declaration ends at its ';' whatever words follow its list.
      {"class A { A(int) noexcept; int f() const override; int g() { } };\n", "A:1 g:1"},
      {"int f() const;\nint g() { }\n", "g:2"},
      {"A::A() : b(1), c(2) { }\n", "A:1"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.want, tags(c.src, "M")) << c.src;
  // Without --modern the header reads on to the end of the file.
  EXPECT_EQ("", tags("int template = 1;\nvoid f() {}\n"));
}

// -r and -s with --modern: the names that became definitions are neither.
TEST(ParseCpp, ModernReferencesAndSymbols) {
  struct OptCase {
    const char* src;
    Flags flags;
    const char* want;
  };
  const OptCase kCases[] = {
      {"namespace N { int x; }\n", "sM", "N:1 x:1"},
      {"struct S { int a; };\n", "sM", "a:1"},
      {"struct stat sb;\n", "sM", "stat:1 sb:1"},
      {"struct a b c;\n", "sM", "a:1 b:1 c:1"},
      {"class API A { };\n", "sM", "API:1"},
      {"struct __attribute__((packed)) API S { };\nstruct alignas(4) T t;\n", "sM",
       "API:1 T:2 t:2"},
      // The operator's own words are no symbols; its parameters are.
      {"bool operator==(const A& a, int b) { }\n", "sM", "bool:1 A:1 a:1 b:1"},
      {"A::~A() { x = y; }\n", "sM", "A:1 x:1 y:1"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.want, tags(c.src, c.flags)) << c.src;

  temp_dir dir;
  unsetenv("VDEFSDBPATH");
  {
    dbop_ptr db(dbop_open("VDEFS", DBOP_CREATE, 0644, 0));
    for (const char* name : {"helper", "f", "operator+"}) dbop_put(db.get(), name, "1");
  }
  def_lookup_reset();
  const OptCase kRefs[] = {
      // Inside a namespace a definition is no call, a call in a body is one.
      {"namespace N { void f() { helper(); } }\n", "rM", "helper:1"},
      {"namespace N { void f() { helper(); } }\n", "r", "f:1 helper:1"},
      {"extern \"C\" { int f(int); }\n", "rM", "f:1"},
      {"struct S { void f() { helper(); } };\n", "rM", "helper:1"},
      {"A operator+(A a, A b) { }\nvoid g() { x.operator+(y); }\n", "rM", "operator+:2"},
  };
  for (const auto& c : kRefs) EXPECT_EQ(c.want, tag_names(scan_here(c.src, c.flags).out)) << c.src;
  def_lookup_reset();
}

// -b and -e with --modern count from the innermost namespace.
TEST(ParseCpp, ModernForcedLevels) {
  struct OptCase {
    const char* src;
    Flags flags;
    const char* want;
  };
  const OptCase kCases[] = {
      // The body of f leaves one '{' open; its '}' at column 0 forces the
      // namespace's level, so g is found, and the namespace's own '}' closes.
      {"namespace N {\nvoid f() { if (x) {\n}\nvoid g() {}\n}\nvoid h() {}\n", "eM", "f:2 g:4 h:6"},
      // Without -e g stands inside f's open block, and the namespace's '}'
      // closes f: h is read at the namespace's level.
      {"namespace N {\nvoid f() { if (x) {\n}\nvoid g() {}\n}\nvoid h() {}\n", "M", "f:2 h:6"},
      // A '{' at column 0 with -b is a body just inside the namespace.
      {"namespace N {\nvoid f()\n{\n}\nvoid g() {}\n}\n", "bM", "f:2 g:5"},
      {"namespace N\n{\nvoid f() {}\n}\nvoid g() {}\n", "beM", "f:3 g:5"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.want, tags(c.src, c.flags)) << c.src;
}

namespace {

// The index's scan over C++: classes and structs hold their members'
// definitions; a constructor or destructor in its own class is a definition
// the classic scan does not report (no C), whose body holds its uses.
TEST(ParseCpp, IndexRecords) {
  const struct {
    const char* src;
    Flags flags;
    const char* want;
  } kCases[] = {
      {"class A : public B {\n  A() { init(); }\n  void g() { h(); }\n  int k();\n};\n"
       "void A::k() { m(); }\n",
       "A",
       "c A 1-5 C; U B 1; f A 2-2 in A; U init 2 call in A; f g 3-3 C in A; U h 3 call in g; "
       "U k 4 call; U A 6; f k 6-6 C; U m 6 call in k"},
      {"struct S { void f() {} };\nnamespace N { int g() { return x; } }\n", "AM",
       "s S 1-1 C; f f 1-1 C in S; n N 2-2; f g 2-2 C in N; U x 2 in g"},
      {"#include <vector>\ntemplate <class T> T max(T a) { return a; }\n", "A",
       "I vector 1 sys; U T 2; U T 2; U T 2; U a 2; f max 2-2 C; U a 2 in max"},
      {"class C;\nstruct S { int a; };\n", "A", "c C 1 C; s S 2-2; U a 2"},
      // With --modern the C kinds at namespace level.
      {"namespace n { int x; std::vector<int> v; static const std::string k = \"x\"; }\n", "AM",
       "n n 1-1; v x 1 in n; U std 1; U vector 1; v v 1 in n; U std 1; U string 1; v k 1 in n"},
      {"using namespace std;\nint A::b = 1;\nint f(int);\nenum class E { X };\n", "AM",
       "U std 1; U A 2; v b 2; p f 3; g E 4-4 C; e X 4 in E"},
      // A namespace is named by its last word; a word taking '(' is an
      // attribute's macro; an alias or a using-directive names none.
      {"namespace a::b {\n}\nnamespace std _GLIBCXX_VISIBILITY(default) { }\nnamespace { }\n", "AM",
       "U a 1; n b 1-2; U _GLIBCXX_VISIBILITY 3; n std 3-3"},
      {"namespace fs = std::filesystem;\nusing namespace fs;\n", "AM",
       "U fs 1; U std 1; U filesystem 1; U fs 2"},
      // The kinds of C: struct, union, enum and its constants, typedef.
      {"union U { int a; };\nenum class F : int { Z };\ntypedef struct P { int a; } Q;\n", "AM",
       "u U 1-1; U a 1; g F 2-2 C; e Z 2 in F; s P 3-3 C; U a 3; t Q 3"},
      // The export word before a class's name is a use.
      {"class DECL_EXPORT __attribute__((deprecated)) Old { void h() {} };\n", "AM",
       "U DECL_EXPORT 1; c Old 1-1 C; f h 1-1 C in Old"},
      {"struct S { enum { A } a; } s;\ntemplate <class T> T max(T a);\n", "AM",
       "s S 1-1 C; e A 1 in S; U a 1; v s 1; U T 2; U T 2; U T 2; U a 2; p max 2"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.want, scan_records("a.cc", c.src, c.flags, [] { parse_cpp(); })) << c.src;
}

}  // namespace
