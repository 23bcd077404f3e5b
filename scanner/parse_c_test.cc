#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "common/dbop.h"
#include "scanner/parsers.h"
#include "testutil/defs_env.h"
#include "testutil/scan.h"

namespace {

// The definitions database of this test program: built once, found through
// VDEFSDBPATH by every lookup of the run.
testing::Environment* const kDefsEnv = testing::AddGlobalTestEnvironment(
    new defs_env{"helper", "listed", "stat", "ctype_t", "MAXV", "other_fn"});

// Runs parse_c over `src` with the options named by the letters of `flags`
// (testutil/scan.h); a file name ending in ".y" is a grammar.
captured run_c(const std::string& src, const std::string& flags, const std::string& file = "a.c") {
  const int yacc = file.size() > 2 && file.compare(file.size() - 2, 2, ".y") == 0;
  return scan_source(file, src, flags, [yacc] { parse_c(yacc); });
}

struct Case {
  const char* src;
  const char* flags;
  const char* want;  // tag_names form: "name:line ..."
};

void check_tags(const Case* begin, const Case* end, const char* file = "a.c") {
  for (const Case* c = begin; c != end; ++c) {
    EXPECT_EQ(c->want, tag_names(run_c(c->src, c->flags, file).out))
        << "flags '" << c->flags << "' src:\n"
        << c->src;
  }
}

TEST(ParseC, FunctionDefinitions) {
  const Case kCases[] = {
      {"int f(void) {}\n", "", "f:1"},
      {"static int\nmain(argc, argv)\nint argc;\nchar **argv;\n{\n}\n", "", "main:2"},
      {"int f(int);\n", "", ""},
      {"int f(int), g(int);\nint h(void) { return 0; }\n", "", "h:2"},
      {"int f\n(void)\n{\n}\n", "", "f:1"},
      {"int f /* c */ (void) {}\n", "", ""},
      // A word after the ')' lets the ';' pass: the next body decides, and
      // the next function's name is consumed by the check.
      {"int f(void) __attribute__((cold));\nint g(void) {}\nint h(void) {}\n", "", "f:1 h:3"},
      {"int f(void) { g(1); if (x) { h(); } }\n", "", "f:1"},
      {"struct s { int a; };\nint a[] = { 1, 2 };\nint (*fp)(int) = 0;\nint f() {}\n", "", "f:4"},
      {"int f(int a[2]) { }\n", "", "f:1"},
      {"int x = y(3);\nint f() {}\n", "", "f:2"},
      // Both heads of a conditional count; the shared body opens one level.
      {"#ifdef X\nint f(int a) {\n#else\nint f(a) int a; {\n#endif\n  g();\n}\nint h() {}\n", "",
       "f:2 f:4 h:8"},
      {"#if 0\nvoid x() {\n#endif\nint g() {}\n", "", "x:2 g:4"},
      {"extern int f(int) = 3;\nint g() {}\n", "", "g:2"},
      {"int f(void)\n", "", ""},
  };
  check_tags(std::begin(kCases), std::end(kCases));
}

TEST(ParseC, Macros) {
  const Case kCases[] = {
      {"#define M(a, b) ((a)+(b))\n", "", "M:1"},
      {"#define N 1\n", "", ""},
      {"#define N 1\n", "d", "N:1"},
      {"#define N (1)\n", "", ""},
      {"#define N (1)\n", "d", "N:1"},
      // A call inside a macro body is no candidate, even at level 0.
      {"#define F(x) g(x)\nint h() {}\n", "", "F:1 h:2"},
      {"#define LONG(a, \\\n  b) a\nint h() {}\n", "", "LONG:1 h:3"},
      {"#define\nint h() {}\n", "", "h:2"},
      {"#define N 1\n", "s", "N:1"},
      {"#define N 1\n", "sd", ""},
      {"#define M(a, b) a\n", "s", "a:1 b:1 a:1"},
      {"a ## b c\n", "s", "a:1 c:1"},
      // A line end or a brace after "struct" or "##" is never swallowed: the
      // macro line ends where it stands, the level stays right.
      {"#define S struct\nint f(void) {}\n", "", "f:2"},
      {"#define P(a) a ##\nint f(void) {}\n", "", "P:1 f:2"},
      {"void g(void) { struct }\nint f(void) {}\n", "", "g:1 f:2"},
      {"void g(void) { a ## }\nint f(void) {}\n", "", "g:1 f:2"},
      {"struct\n{ int a; } s;\nint f(void) {}\n", "", "f:3"},
  };
  check_tags(std::begin(kCases), std::end(kCases));
}

TEST(ParseC, TagLineUsesTheNameLine) {
  captured r = run_c("int\nf(void)\n{\n}\n", "");
  EXPECT_EQ("f                   2 a.c              f(void)\n", r.out);
  EXPECT_EQ("", r.err);
}

TEST(ParseC, Symbols) {
  const Case kCases[] = {
      // The candidate itself is never a symbol; the words of its list are.
      {"int f(int a) { return g(b); }\n", "s", "a:1 b:1"},
      {"int f(char *buf);\n", "s", "buf:1"},
      {"#ifdef FOO\n#endif\n", "s", "FOO:1"},
      {"#if defined(BAR) && BAZ\n#endif\n", "s", "BAR:1 BAZ:1"},
      {"#ifdef notdef\n#endif\n", "s", ""},
      {"#include <stdio.h>\n#pragma once\n", "s", ""},
      {"struct st x;\n", "s", "st:1 x:1"},
      // With -d only names the database does not know are symbols.
      {"int v = listed + other;\n", "sd", "v:1 other:1"},
  };
  check_tags(std::begin(kCases), std::end(kCases));
}

TEST(ParseC, References) {
  const Case kCases[] = {
      {"void f(void) { helper(1); printf(\"x\"); }\n", "r", "helper:1"},
      {"int helper(int);\nint other(int);\n", "r", "helper:1"},
      {"int helper(int) { return 0; }\n", "r", ""},
      // Inner words: longer than two characters, not ending in _t, no lookup.
      {"int f(struct stat *sb, size_t n, int count) {}\n", "r", "stat:1 count:1"},
      {"void f(void) { x = MAXV; }\n", "r", ""},
      {"void f(void) { x = MAXV; }\n", "rd", "MAXV:1"},
      {"void f(void) { extern int helper(int); helper(2); }\n", "r", "helper:1"},
      {"#define CALL(x) helper(x)\n", "r", "helper:1"},
  };
  check_tags(std::begin(kCases), std::end(kCases));
}

TEST(ParseC, NotFunctionList) {
  const Case kCases[] = {
      {"helper(int a) {}\nint f() {}\n", "", "f:2"},
      {"helper(1);\nvoid f(void) { listed(2); }\n", "r", "helper:1 listed:2"},
      // "listed " with its blank excludes nothing.
      {"listed(void) {}\n", "", "listed:1"},
  };
  temp_dir dir;
  write_file("nf", "helper\nlisted \n");
  notfunction_load("nf");
  check_tags(std::begin(kCases), std::end(kCases));
  write_file("nf", "");
  notfunction_load("nf");
}

TEST(ParseC, Typedefs) {
  const Case kCases[] = {
      {"typedef struct { int a; } foo_t;\n", "t", "foo_t:1"},
      {"typedef struct { int a; } foo_t;\n", "", ""},
      // Each name on the line of the ',' or ';' after it.
      {"typedef struct tag {\n  int a;\n} name\n, *pname\n;\n", "t", "name:4 pname:5"},
      // A tag-only typedef names the word before ';', on that word's line.
      {"typedef struct tag\nname\n;\n", "t", "name:2"},
      {"typedef enum tag name;\n", "t", ""},
      {"typedef enum { RED, GREEN = 2 } color;\n", "t", "RED:1 GREEN:1 color:1"},
      {"typedef int (*handler)(int sig);\n", "t", ""},
      {"typedef unsigned long ulong;\nint f() {}\n", "t", "ulong:1 f:2"},
      {"void f() {\n  typedef int T;\n  g();\n}\nint h() {}\n", "t", "f:1 T:2 h:5"},
      {"typedef struct s {\n#ifdef X\n  int a;\n#else\n  long a;\n#endif\n} t;\n", "t", "t:7"},
      {"typedef struct tag { int a; } name;\n", "st", "tag:1 a:1"},
      {"typedef struct tag { int listed; } name;\n", "st", "tag:1"},
      {"typedef int (*handler)(int sig);\n", "st", "handler:1 sig:1"},
      {"typedef unsigned long a b;\n", "st", "a:1"},
      {"typedef ctype_t mytype;\n", "rt", "ctype_t:1"},
      {"typedef ctype_t mytype;\n", "st", ""},
      {"typedef other mytype;\n", "st", "other:1"},
      {"typedef struct { ctype_t listed; int x; } n;\n", "rt", "ctype_t:1 listed:1"},
  };
  check_tags(std::begin(kCases), std::end(kCases));
}

TEST(ParseC, Yacc) {
  const Case kCases[] = {
      {"%{\nint x(void) { }\n%}\n%token A\n%%\nrule : A { act(); } ;\n%%\nint main(void) {}\n", "",
       "x:2 yyparse:5 main:8"},
      {"%%\nrule : A ;\n", "s", "rule:2 A:2"},
      {"%%\nrule : A { if (b) c(); } ;\n", "s", "rule:2 A:2 b:2"},
      {"%%\nr : A ;\n%%\n%%\nint f() {}\n", "", "yyparse:1 f:5"},
      {"%%\nr : A ;\n", "r", ""},
  };
  check_tags(std::begin(kCases), std::end(kCases), "a.y");
}

TEST(ParseC, Warnings) {
  struct WarnCase {
    const char* src;
    const char* flags;
    const char* file;
    const char* want_err;
  };
  const WarnCase kCases[] = {
      {"}\n", "w", "a.c", "Warning: missing left '{' [+1 a.c].\n"},
      {"if (x) y;\n", "w", "a.c", "Warning: Out of function.       if [+1 a.c]\n"},
      {"#define X if\n", "w", "a.c", ""},
      {"#define X {\nint f() {}\n", "w", "a.c",
       "Warning: different level before and after #define macro. reseted. [+1 a.c].\n"},
      {"void f() {\n", "w", "a.c", "Warning: {} block unmatched. (last at level 1.)[+1 a.c]\n"},
      {"#if X\n#if Y\n", "w", "a.c", "Warning: #if block unmatched. (last at level 2.)[+2 a.c]\n"},
      {"void f() { {\n{\n", "wb", "a.c",
       "Warning: forced level 1 block start by '{' at column 0 [+2 a.c].\n"
       "Warning: {} block unmatched. (last at level 1.)[+2 a.c]\n"},
      {"void f() { {\n {\n", "w", "a.c",
       "Warning: {} block unmatched. (last at level 3.)[+2 a.c]\n"},
      {"void f() { {\n}\n", "we", "a.c",
       "Warning: forced level 0 block end by '}' at column 0 [+2 a.c].\n"},
      {"typedef struct { int a;\n", "wt", "a.c",
       "Warning: unexpected eof. [+1 a.c]\n"
       "Warning: {} block unmatched. (last at level 1.)[+1 a.c]\n"},
      {"typedef\n", "wt", "a.c", "Warning: unexpected eof. [+1 a.c]\n"},
      {"typedef int x\n", "wt", "a.c", "Warning: unexpected eof. [+1 a.c]\n"},
      {"typedef struct { int a;\n", "t", "a.c", ""},
      {"}\nif\nvoid f() {\n", "", "a.c", ""},
      {"#endif\n", "", "a.c", "Warning: #if block unmatched. reseted. [+1 a.c]\n"},
      {"%}\n", "w", "a.y", "Warning: '%}' appeared in Yacc mode. [+1 a.y].\n"},
      {"%{\n%{\n", "w", "a.y", "Warning: '%{' appeared in C mode. [+2 a.y].\n"},
      {"%%\nr : A {\n%%\n", "w", "a.y", "Warning: forced level 0 block end by '%' [+3 a.y].\n"},
      {"%{\nint f() {\n%}\n", "w", "a.y", "Warning: forced level 0 block end by '%}' [+3 a.y].\n"},
      {"%%\nr : A {\n%{\n", "w", "a.y",
       "Warning: forced level 0 block end by '%{' [+3 a.y].\n"
       "Warning: '%{' appeared in C mode. [+3 a.y].\n"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.want_err, run_c(c.src, c.flags, c.file).err) << "flags '" << c.flags << "' src:\n"
                                                             << c.src;
  }
}

TEST(ParseC, DebugTrace) {
  captured r = run_c("#if X\nint f() {\n}\n#endif\n", "D");
  EXPECT_EQ("[0001]#if\n[0002]int f() {\n[0002]{\n[0003]}\n[0004]#endif\n", r.err);
}

// Nothing may recurse per brace: a deep nest is counted, not descended.
TEST(ParseC, DeepNesting) {
  const int kDepth = 200000;
  std::string src(kDepth, '{');
  src += "\nint f() {}\n";
  src += std::string(kDepth, '}');
  src += "\nint g() {}\n";
  EXPECT_EQ("g:4", tag_names(run_c(src, "").out));
}

// Bytes that are no C at all: the parser ends and reports only what fits.
TEST(ParseC, BinaryInput) {
  static const char kBytes[] = "int f\0(\xff\x80) {}\n\0\0}}}{{(((\n#if\n#else\n#endif\n#endif\n";
  std::string src(kBytes, sizeof kBytes - 1);
  captured r = run_c(src, "w");
  EXPECT_NE(std::string::npos, r.err.find("#if block unmatched. reseted.")) << r.err;
}

}  // namespace

namespace {

// --modern (M): linkage blocks and namespaces in C and in headers shared
// with C++. Without M the braces are plain levels (first rows).
TEST(ParseC, ModernLinkageAndNamespaceBlocks) {
  const Case kCases[] = {
      {"extern \"C\" {\nint f(void) {}\n}\n", "", ""},
      {"extern \"C\" {\nint f(void) {}\n}\n", "M", "f:2"},
      {"#ifdef __cplusplus\nextern \"C\" {\n#endif\nint f(void) {}\nint g(int);\n"
       "#ifdef __cplusplus\n}\n#endif\nint h(void) {}\n",
       "M", "f:4 h:9"},
      {"extern \"C\"\n{\nint f(void) {}\n}\n", "M", "f:3"},
      {"extern \"C\" int f(void);\nint g(void) {}\n", "M", "g:2"},
      {"extern int x;\nint g(void) {}\n", "M", "g:2"},
      {"void f(void) { extern int y; }\nint g(void) {}\n", "M", "f:1 g:2"},
      {"namespace n {\nint f(void) {}\n}\nint g(void) {}\n", "", "g:4"},
      {"namespace n {\nint f(void) {}\n}\nint g(void) {}\n", "M", "f:2 g:4"},
      {"namespace {\nint f(void) {}\n}\n", "M", "f:2"},
      // In C "namespace" may be a variable.
      {"int namespace = 1;\nint f(void) {}\n", "M", "f:2"},
      {"int f(void) { namespace = 2; if (x) { } }\nint g(void) {}\n", "M", "f:1 g:2"},
      // On a #define line the brace is reset at the line end.
      {"#define BEGIN extern \"C\" {\nint f(void) {}\n", "M", "f:2"},
      // Forced levels count from the block: f's unclosed '{' is repaired.
      {"extern \"C\" {\nint f(void) { if (x) {\n}\nint g(void) {}\n}\n", "eM", "f:2 g:4"},
      {"extern \"C\" {\nint f(void)\n{\n}\nint g(void) {}\n}\n", "bM", "f:2 g:5"},
  };
  check_tags(std::begin(kCases), std::end(kCases));
}

// --modern: a line "NAME (...)" without ';' is an old-style head only when
// declarations of its parameters follow; a macro's call at file level is
// none, and the function after it is found. Each row's classic result is the
// row before it.
TEST(ParseC, ModernOldStyleHeads) {
  const Case kCases[] = {
      // A macro's call line, then a function.
      {"libc_hidden_def (x)\n\nint\nfoo (void)\n{\n}\n", "", "libc_hidden_def:1"},
      {"libc_hidden_def (x)\n\nint\nfoo (void)\n{\n}\n", "M", "foo:4"},
      {"weak_alias (a, b)\nstrong_alias (c, d)\nint f(void) {}\n", "M", "f:3"},
      {"ElfW(Addr)\n_dl_foo (int a)\n{\n}\n", "", "ElfW:1"},
      {"ElfW(Addr)\n_dl_foo (int a)\n{\n}\n", "M", "_dl_foo:2"},
      // The call ends at a storage class, a directive, an attribute's line.
      {"IMPL (x)\nstatic int\nf (void)\n{\n}\n", "M", "f:3"},
      {"IMPL (x)\n#include <y.h>\nint f(void) {}\n", "M", "f:3"},
      {"IMPL (x)\n__attribute__ ((noinline))\nint f (void)\n{\n}\n", "M", "f:3"},
      // ... and at a '{' in column 0 after a line of words with no ';'.
      {"IMPL (x)\nint y\n{\n}\n", "", "IMPL:1"},
      {"IMPL (x)\nint y\n{\n}\n", "M", ""},
      // An old-style definition declares its parameters: kept.
      {"int\n__sigvec (sig, vec)\n     int sig;\n     const struct sv *vec;\n{\n}\n", "M",
       "__sigvec:2"},
      {"int f(a, b) int a, b; {}\n", "M", "f:1"},
      {"int f(a) register int a; {}\n", "M", "f:1"},
      // A prototype with attributes or macros before its ';' declares.
      {"extern void *malloc (size_t) __THROW __attribute_malloc__;\nint g(void) {}\n", "",
       "malloc:1"},
      {"extern void *malloc (size_t) __THROW __attribute_malloc__;\nint g(void) {}\n", "M", "g:2"},
      {"int f(void) __attribute__((cold));\nint g(void) {}\nint h(void) {}\n", "M", "g:2 h:3"},
      {"char *d (const char *s) __THROW __nonnull ((1));\nint g(void) {}\n", "M", "g:2"},
      {"int f(int x) __attribute__((unused)) {}\n", "M", "f:1"},
      // A name made by a macro: a second list of its own.
      {"int\nM (f) (FLOAT *cx, const FLOAT *x)\n{\n}\n", "", ""},
      {"int\nM (f) (FLOAT *cx, const FLOAT *x)\n{\n}\n", "M", "M:2"},
      // An attribute's words at file level are no candidates.
      {"static int __attribute__ ((format (scanf, 1, 2)))\nxs (void)\n{\n}\n", "", "format:1"},
      {"static int __attribute__ ((format (scanf, 1, 2)))\nxs (void)\n{\n}\n", "M", "xs:2"},
  };
  check_tags(std::begin(kCases), std::end(kCases));
}

TEST(ParseC, ModernSymbolsAndReferences) {
  const Case kCases[] = {
      {"namespace n { int x; }\n", "sM", "n:1 x:1"},
      {"extern \"C\" { int f(int a) { return helper(a); } }\n", "rM", "helper:1"},
      {"extern \"C\" { int listed(int); }\n", "rM", "listed:1"},
      {"extern \"C\" { int listed(int) { } }\n", "rM", ""},
  };
  check_tags(std::begin(kCases), std::end(kCases));
}

}  // namespace

namespace {

// The records parse_c reports, rendered as testutil/records.h shows them.
std::string c_records(const std::string& src, const std::string& flags,
                      const std::string& file = "a.c") {
  const int yacc = file.size() > 2 && file.compare(file.size() - 2, 2, ".y") == 0;
  return scan_records(file, src, flags, [yacc] { parse_c(yacc); });
}

// The index's scan (A): the classic definitions with C, every other name a
// use with its scope, the #includes; bodies end where their braces or lines
// do.
TEST(ParseC, IndexRecords) {
  const Case kCases[] = {
      {"#include <stdio.h>\n#include \"a.h\"\n#include HDR\nint foo(int a)\n{\n  bar(a);\n"
       "  return b;\n}\n",
       "A",
       "I stdio.h 1 sys; I a.h 2; U a 4; f foo 4-8 C; U bar 6 call in foo; U a 6 in foo; "
       "U b 7 in foo"},
      // A function-like macro's lines are its body; a macro without arguments
      // is a definition the classic scan reports only with -d.
      {"#define M(x) g(x) + \\\n  y\n#define N 3\nint f(void) { M(1); }\n", "A",
       "d M 1-2 C P; U x 1 in M; U g 1 call in M; U x 1 in M; U y 2 in M; d N 3; f f 4-4 C; "
       "U M 4 call in f"},
      {"#define N 3\n", "Ad", "d N 1 C"},
      // A brace on a #define line ends nothing opened before the line.
      {"void f(void) {\n#define X }\n  g();\n}\n", "A", "f f 1-4 C; d X 2 in f; U g 3 call in f"},
      {"int f(void);\nint g(a)\nint a;\n{\n  h();\n}\n", "A",
       "p f 1; U a 2; U a 3; f g 2-6 C; U h 5 call in g"},
      // Two heads of one body: each branch's body ends where the next begins.
      {"#ifdef X\nint f(int a) {\n#else\nint f(a) int a; {\n#endif\n  g();\n}\n", "A",
       "U X 1; U a 2; f f 2-3 C; U a 4; U a 4; f f 4-7 C; U g 6 call in f"},
      {"void f(void) {\n  struct in { int a; } x;\n  g(x);\n}\n", "A",
       "f f 1-4 C; s in 2-2 in f; U a 2 in f; U x 2 in f; U g 3 call in f; U x 3 in f"},
      // With -t the typedef's names and constants are the classic scan's.
      {"typedef struct tag { int a; } name, *pname;\ntypedef enum color { RED, GREEN } c_t;\n",
       "At",
       "s tag 1-1; U a 1; t name 1 C; t pname 1 C; g color 2-2; e RED 2 C in color; "
       "e GREEN 2 C in color; t c_t 2 C"},
      {"typedef struct tag name;\n", "At", "U tag 1; t name 1 C"},
      // The classic scans' records carry their kinds.
      {"int f(void) { g(1); x = y; }\n#define N 1\ntypedef int T;\n", "dt",
       "f f 1-1 C; d N 2 C; t T 3 C"},
      {"int f(void) { g(1); x = y; }\n#define N 1\n", "s", "U x 1; U y 1; U N 2"},
      {"int f(void) { helper(1); }\n", "r", "U helper 1 call"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(c.want, c_records(c.src, c.flags)) << "flags '" << c.flags << "' src:\n" << c.src;
}

// The index's other kinds of definitions, none of them classic: variables
// and typedef names at file level, prototypes, tags with a body, enumerators.
// Extern declarations, a macro's call at file level, a name in an
// initialiser or a list are uses.
TEST(ParseC, IndexDefinitionKinds) {
  const Case kCases[] = {
      {"int x;\nstatic struct foo bar = { 1, 2 };\nint a, b[10];\nint (*fp)(int);\n"
       "extern int e;\n",
       "A", "v x 1; U foo 2; v bar 2; v a 3; v b 3; v fp 4; U e 5"},
      {"int f(int);\nstatic int g(void), h(void);\nchar *names[] = { \"a\", \"b\" };\n", "A",
       "p f 1; p g 2; p h 2; v names 3"},
      // A word after a name is an attribute's macro, not the name.
      {"unsigned long y __read_mostly = 1;\nsize_t n = 3;\n", "A",
       "U __read_mostly 1; v y 1; U size_t 2; v n 2"},
      {"typedef struct { int a; } foo_t;\ntypedef int (*handler)(int sig);\n"
       "typedef unsigned long ulong;\ntypedef int fn(int);\ntypedef int (get_t)(size_t n);\n",
       "A",
       "U a 1; t foo_t 1; U sig 2; t handler 2; t ulong 3; t fn 4; U size_t 5; U n 5; t get_t 5"},
      {"enum color { RED, GREEN = 2, BLUE = F(1) };\nunion u { int a; } uu;\n", "A",
       "g color 1-1; e RED 1 in color; e GREEN 1 in color; e BLUE 1 in color; U F 1 call; "
       "u u 2-2; U a 2; v uu 2"},
      {"struct s { enum { A, B } k; };\nstruct __packed p { int c; };\nstruct q /* c */\n{ };\n",
       "A", "s s 1-1; e A 1 in s; e B 1 in s; U k 1; U __packed 2; s p 2-2; U c 2; s q 3-4"},
      {"EXPORT_SYMBOL(foo);\nstatic DEFINE_MUTEX(lock);\nint v = f(1), w;\n", "A",
       "U foo 1; U EXPORT_SYMBOL 1 call; U lock 2; U DEFINE_MUTEX 2 call; v v 3; U f 3 call; v w 3"},
      {"void k(void) { int local; enum { L } l; }\n", "A",
       "f k 1-1 C; U local 1 in k; e L 1 in k; U l 1 in k"},
      {"#ifdef __cplusplus\nextern \"C\" {\n#endif\nenum e { A };\nint x;\n", "AM",
       "U __cplusplus 1; g e 4-4; e A 4 in e; v x 5"},
      // With -t a typedef is the classic scan's, its constants included.
      {"typedef struct tag { int a; } name;\nenum e { A };\n", "At",
       "s tag 1-1; U a 1; t name 1 C; g e 2-2; e A 2 in e"},
      {"typedef enum { RED } c_t;\n", "At", "e RED 1 C; t c_t 1 C"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(c.want, c_records(c.src, c.flags)) << "flags '" << c.flags << "' src:\n" << c.src;
}

// The rules section is yyparse's body: the calls in its actions are yyparse's.
TEST(ParseC, IndexRecordsOfAGrammar) {
  const Case kCases[] = {
      {"%{\nint x;\n%}\n%%\nrule: A { act(); } ;\n%%\nint main() { yyparse(); }\n", "A",
       "U x 2; f yyparse 4-6 C; U rule 5 in yyparse; U A 5 in yyparse; U act 5 call in yyparse; "
       "f main 7-7 C; U yyparse 7 call in main"},
      // Without a second "%%" the rules run to the end of the file.
      {"%%\na: b { if (x) { f(); } }\n| c ;\n", "A",
       "f yyparse 1-3 C; U a 2 in yyparse; U b 2 in yyparse; U x 2 in yyparse; "
       "U f 2 call in yyparse; U c 3 in yyparse"},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.want, c_records(c.src, c.flags, "a.y")) << c.src;
}

}  // namespace
