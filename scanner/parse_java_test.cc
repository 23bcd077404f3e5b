/*
 * Tests the Java parser by scanning small sources with scan_source and comparing the names and
 * lines it reports. Definitions, references and symbols each have a table of cases run through
 * java_tags, where the letters "r" and "s" choose the target. The modern tables add "M" to switch
 * on the --modern rules, and their classic rows show what changes. A definitions database is built
 * once from a fixed name list, and reference rows only report names on that list: D and Missing
 * drop out. Further tests cover stray-brace warnings, the debug trace, the class stack's depth
 * limit and the index records.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "common/dbop.h"
#include "scanner/def_lookup.h"
#include "scanner/parsers.h"
#include "testutil/defs_env.h"
#include "testutil/scan.h"

namespace {

using namespace std::string_literals;

// The definitions database of this test program: built once, found through
// VDEFSDBPATH by every lookup of the run.
testing::Environment* const kDefsEnv = testing::AddGlobalTestEnvironment(
    new defs_env{"g", "compute", "Vector", "println", "B", "C", "Helper", "IOException", "Base",
                 "run", "Iface"});

captured run_java(const std::string& src, int target) {
  // Empty letters mean the definitions scan, and any target other than SCAN_REFS or SCAN_SYMS gets
  // them too.
  const char* letters = target == SCAN_REFS ? "r" : target == SCAN_SYMS ? "s" : "";
  return scan_source("A.java", src, letters, [] { parse_java(); });
}

std::string java_tags(const std::string& src, int target) {
  return tag_names(run_java(src, target).out);
}

struct Case {
  std::string src;
  // An empty string means the scan reported nothing, as for "class { ... }" where no name follows
  // "class".
  const char* want;  // tag_names form: "name:line ..."
};

TEST(ParseJava, Definitions) {
  const Case kCases[] = {
      {"class A {\n  A() {}\n  void f() {\n    g();\n  }\n  abstract int h();\n}\n", "A:1 f:3 h:6"},
      {"interface I { void run(); }", "I:1 run:1"},
      {"class A { class B { B() { } void k() { } } }", "A:1 B:1 k:1"},
      {"class A { class B { A() { } } }", "A:1 B:1 A:1"},  // only the innermost name is a ctor
      {"class A extends B implements C { }", "A:1"},
      {"class A { int x = compute(); void f() {} }", "A:1 f:1"},  // the ';' ends the '='
      {"class A { int x = 1, y = compute(), z; }", "A:1"},
      {"class A { void f() throws IOException { } }", "A:1 f:1"},
      {"@SuppressWarnings(\"x\")\nclass A { }", "SuppressWarnings:1 A:2"},
      {"class A { Class c = String.class; Class d = int.class; void f() { } }", "A:1 f:1"},
      {"class A { Class c = void.class; void f() { } }", "A:1 f:1"},
      // "class" after int[] swallows the ';' as its name: '=' holds until the next ';'.
      {"class A { Class e = int[].class; void f() { } int x; void g() { } }", "A:1 g:1"},
      {"class A { void f() { new Runnable() { public void run() { } }; } }", "A:1 f:1"},
      {"class A<T extends Base> { T get() { return null; } }", "A:1 get:1"},
      {"class A { void f\n  () {} }", "A:1 f:1"},  // '(' on the next line
      {"}\nclass A { void f() {} }", "A:2 f:2"},   // the level is repaired to 0
      {"class A { void f() {} }\nclass B { void g() {} }", "A:1 f:1 B:2 g:2"},
      {"class Caf\351 { void \374ber() {} }", "Caf\351:1 \374ber:1"},  // Latin-1 letters
      {"class A\0B { }\nclass C { void f() {} }"s, "A:1 C:2 f:2"},     // NUL ends a line
      // A brace where a name should be is kept: the levels stay right.
      {"class A { void f() { if (t == int[].class) { x(); } } A() { } }", "A:1 f:1"},
      {"class { void f() {} }", ""},
      {"class A { void f() { new } void g() { a.} void h() {} }", "A:1 f:1 g:1 h:1"},
      {"new int[5]; f();", "f:1"},
      {"", ""},
  };
  // The source is printed with each failure so the failing row can be found among the others.
  for (const auto& c : kCases) EXPECT_EQ(c.want, java_tags(c.src, SCAN_DEFS)) << c.src;
}

TEST(ParseJava, References) {
  // The first row shows both filters: h() inside f is a call but h is not on the database list,
  // and the constructor A() is no call at the class body's level.
  const Case kCases[] = {
      {"class A { A() { } void f() { g(); h(); } abstract int h(); }", "g:1"},
      {"class A extends B implements C, D { }", "B:1 C:1"},
      {"class A { int x = compute(); int y = compute; }", "compute:1"},
      {"class A { void f() { java.util.Vector v = new java.util.Vector(); } }", "Vector:1"},
      {"class A { void f() { System.out.println(s); } }", "println:1"},
      {"class A { void f() throws IOException, Missing { B x; } }", "IOException:1"},
      {"class A { void g() { } void run(); }", ""},  // definitions, not calls
      {"g();\nclass A { }", ""},                     // level 0 is the base body's own level
      {"class A { void f() { if (x instanceof Helper) { } } }", "Helper:1"},
      {"class A { Object o = new Helper(); }", "Helper:1"},
      {"class A { void f() { g.run(); } }", "run:1"},  // a qualifier is no reference
      {"class A { void f() { new Helper .g(); new Helper.g(); } }", "Helper:1 g:1 g:1"},
      {"class A<T extends Base> implements Iface { }", "Base:1 Iface:1"},
      {"class A extends java.lang.Base { }", "Base:1"},
      {"class A { void f() {\n  g\n  ();\n} }", "g:2"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.want, java_tags(c.src, SCAN_REFS)) << c.src;
}

TEST(ParseJava, Symbols) {
  // Words in a class head (extends, implements) are references, not symbols, hence the empty row;
  // after "new" only the qualifiers are symbols, so the second java.util.Vector yields java and
  // util alone.
  const Case kCases[] = {
      {"class A { void f() { java.util.Vector v = new java.util.Vector(); } }",
       "java:1 util:1 Vector:1 v:1 java:1 util:1"},
      {"class A { void f() { System.out.println(s); } }", "System:1 out:1 s:1"},
      {"class A extends B implements C { }", ""},
      {"class A extends java.lang.Object { }", "java:1 lang:1"},
      {"class A { Class c = String.class; Class d = int.class; }",
       "Class:1 c:1 String:1 Class:1 d:1"},
      {"import java.io.File;\npackage p;", "java:1 io:1 File:1 p:2"},
      {"class A { public static final int N = 1; }", "N:1"},
      {"void f() throws IOException { x = Outer.this; }", "x:1 Outer:1"},
      {"foo\n(x);", "x:2"},
      {"a .b(); a.b();", "a:1 a:1"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.want, java_tags(c.src, SCAN_SYMS)) << c.src;
}

TEST(ParseJava, MissingLeftBraceWarning) {
  const std::string src = "class A { }\n}\nclass B {\n}\n}\n";
  struct Row {
    const char* flags;
    const char* want_err;
  };
  const char* kBoth = "Warning: missing left '{' (at 2).\nWarning: missing left '{' (at 5).\n";
  // The warnings go to the error stream only when the letters include 'w'.
  const Row kRows[] = {
      {"", ""}, {"w", kBoth}, {"wbe", kBoth},  // no column-0 rules in Java
  };
  for (const auto& r : kRows) {
    captured got = scan_source("A.java", src, r.flags, [] { parse_java(); });
    // The tags stay the same whatever the flags.
    EXPECT_EQ("A:1 B:3", tag_names(got.out)) << r.flags;
    EXPECT_EQ(r.want_err, got.err) << r.flags;
  }
}

TEST(ParseJava, DebugTraceShowsBlockLevels) {
  // "Dn" turns on the trace: each line is prefixed with its four-digit line number, and the brace
  // after it is indented by its level, four spaces at level one.
  captured got =
      scan_source("A.java", "class A {\n  void f() {\n  }\n}\n", "Dn", [] { parse_java(); });
  // The trace goes to err only, and out stays empty.
  EXPECT_EQ("", got.out);
  EXPECT_EQ("[0001]class A {\n[0001]{\n[0002]      void f() {\n[0002]    {\n[0003]    }\n[0004]}\n",
            got.err);
}

std::string nested_classes(int n) {
  std::string src;
  for (int i = 0; i < n; ++i) src += "class C" + std::to_string(i) + " {\n";
  src += "void f() {}\n";
  for (int i = 0; i < n; ++i) src += "}\n";
  return src;
}

TEST(ParseJava, NinetyNineClassBodiesFit) {
  captured got = scan_source("A.java", nested_classes(99), "", [] { parse_java(); });
  std::string names = tag_names(got.out);
  // find returning 0 means the output begins with the outermost two classes.
  EXPECT_EQ(0u, names.find("C0:1 C1:2 "));
  EXPECT_NE(std::string::npos, names.find("C98:99 f:100")) << names;
}

TEST(ParseJava, HundredClassBodiesEndTheRun) {
  temp_dir dir;
  option_reset opts;
  opt_no_tags = 1;
  write_file("A.java", nested_classes(100));
  // EXPECT_EXIT runs the block in a child process, which must exit with status 1 and write an
  // error matching this pattern; the dots and brackets are escaped because it is a regular
  // expression.
  EXPECT_EXIT(
      {
        tok_open("A.java");
        parse_java();
      },
      testing::ExitedWithCode(1), "vexscan: class stack over flow\\.\\[A\\.java\\]");
}

TEST(ParseJava, DeepPlainBracesNeedNoStack) {
  // Braces that open no class body are only a counter.
  const int depth = 200000;
  std::string src =
      "class A {\n" + std::string(depth, '{') + std::string(depth, '}') + "\nvoid f() {}\n}\n";
  // f is still a definition, so the counter came back exactly to class A's level.
  EXPECT_EQ("A:1 f:3", java_tags(src, SCAN_DEFS));
}

}  // namespace

namespace {

// The letters are passed through unchanged so "M" can be combined with "s" or "r".
std::string modern_tags(const std::string& src, const char* letters) {
  return tag_names(scan_source("A.java", src, letters, [] { parse_java(); }).out);
}

// --modern (M): enum and record bodies, annotations, sealed heads. The
// classic reading of the same sources is in the first rows.
TEST(ParseJava, ModernDefinitions) {
  struct ModernCase {
    const char* src;
    const char* letters;
    const char* want;
  };
  // Without "M" enum and record are plain words, and an annotation followed by '(' at class level
  // is taken for a method: BeanProperty:2 in place of setA:3.
  const ModernCase kCases[] = {
      {"enum E { A, B; void f() {} }", "", ""},
      {"enum E { A, B; void f() {} }", "M", "E:1 f:1"},
      // Constants with arguments and bodies are no methods; the constructor
      // bears the enum's name.
      {"enum E {\n A(1), B(2) { void g() {} };\n E(int v) {}\n int value() { return 1; }\n}", "M",
       "E:1 value:4"},
      {"enum E { A, B }\nclass C { void f() {} }", "M", "E:1 C:2 f:2"},
      {"class C { enum K { X; void k() {} } void f() {} }", "M", "C:1 K:1 k:1 f:1"},
      {"record P(int x, int y) { P { } int sum() { return x; } }", "", "P:1"},
      {"record P(int x, int y) implements Q { int sum() { return x; } }", "M", "P:1 sum:1"},
      {"record P<T>(T x) { T get() { return x; } }", "M", "P:1 get:1"},
      {"class C { void f() { Record record = r; record.g(); } void h() {} }", "M", "C:1 f:1 h:1"},
      {"class C { int record(int a) { return a; } }", "M", "C:1 record:1"},
      {"class C {\n @BeanProperty(bound = false)\n void setA(int a) {}\n}", "",
       "C:1 BeanProperty:2"},
      {"class C {\n @BeanProperty(bound = false)\n void setA(int a) {}\n}", "M", "C:1 setA:3"},
      {"@SuppressWarnings(\"x\")\nclass A { @Override public void f() {} }", "M", "A:2 f:2"},
      {"class A { @A(v = {1, 2}) void f() {} @java.lang.Deprecated void g() {} }", "M",
       "A:1 f:1 g:1"},
      {"@interface Ann { int v() default 1; }", "M", "Ann:1 v:1"},
      {"sealed interface S permits A, B { double area(); }", "M", "S:1 area:1"},
      {"public abstract sealed class S permits A { abstract void m(); }\nfinal class A extends S "
       "{ void m() {} }",
       "M", "S:1 m:1 A:2 m:2"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.want, modern_tags(c.src, c.letters)) << c.src;
}

TEST(ParseJava, ModernSymbolsAndReferences) {
  struct ModernCase {
    const char* src;
    const char* letters;
    const char* want;
  };
  // Inside an enum's constants A(...) is a call, so its argument compute() is a reference; A
  // itself is not on the database list.
  const ModernCase kCases[] = {
      {"@Ann(bound = flag) class A { }", "sM", "Ann:1 bound:1 flag:1"},
      {"enum E { A, B; int v; }", "sM", "A:1 B:1 v:1"},
      {"record P(Base b) { }", "rM", "Base:1"},
      {"class A { void f() { Record record = x; } }", "sM", "Record:1 record:1 x:1"},
      {"enum E { A(compute()); void f() { run(); } }", "rM", "compute:1 run:1"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.want, modern_tags(c.src, c.letters)) << c.src;
}

}  // namespace

namespace {

// The index's scan over Java: a method's body holds its uses; an interface
// is its own kind; a constructor is a definition the classic scan does not
// report (no C).
TEST(ParseJava, IndexRecords) {
  // Records are separated by "; ": a kind letter, the name and its line or line range, C when the
  // classic scan also reports it, "call" for a call and "in" the enclosing definition.
  const struct {
    const char* src;
    const char* letters;
    const char* want;
  } kCases[] = {
      {"class A extends B implements I {\n  A() { super(); }\n  void f() throws E { g(); }\n"
       "  abstract int h();\n  interface J { void run(); }\n}\n",
       "A",
       "c A 1-6 C; U B 1; U I 1; f A 2-2 in A; f f 3-3 C in A; U E 3; U g 3 call in f; "
       "f h 4 C in A; i J 5-5 C in A; f run 5 C in J"},
      {"class A { int x = compute(); }\n", "A", "c A 1-1 C; U x 1; U compute 1 call"},
      {"enum E { A(f()); void g() { } }\n", "AM",
       "g E 1-1 C; U A 1 call; U f 1 call; f g 1-1 C in E"},
  };
  // scan_records returns every record of one scan as a single string, compared whole.
  for (const auto& c : kCases)
    EXPECT_EQ(c.want, scan_records("A.java", c.src, c.letters, [] { parse_java(); })) << c.src;
}

}  // namespace
