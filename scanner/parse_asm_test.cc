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

// The definitions database of this test program: built once, found through
// VDEFSDBPATH by every lookup of the run. "_under" checks that only one
// underscore is taken off a call target.
testing::Environment* const kDefsEnv =
    testing::AddGlobalTestEnvironment(new defs_env{"foo", "g", "bar", "known", "_under"});

// The option letter of a scan target.
const char* target_letters(int target) {
  return target == SCAN_REFS ? "r" : target == SCAN_SYMS ? "s" : "";
}

captured run_asm(const std::string& src, int target) {
  return scan_source("a.S", src, target_letters(target), [] { parse_asm(); });
}

std::string asm_tags(const std::string& src, int target) {
  return tag_names(run_asm(src, target).out);
}

struct Case {
  const char* src;
  const char* want;  // tag_names form: "name:line ..."
};

TEST(ParseAsm, Definitions) {
  const Case kCases[] = {
      {"ENTRY(name)\n", "name:1"},
      {"\tENTRY(name)\n\tret\n", "name:1"},
      {"ALTENTRY(a)\nNENTRY(b)\nGLOBAL_ENTRY(c)\nJSBENTRY(d)\n", "a:1 b:2 c:3 d:4"},
      {"ENTRY (name)\n", "name:1"},
      {"foo: ENTRY(name)\n", ""},  // not the first word of its line
      {"entry(name)\nEntry(name)\n", ""},
      {"ENTRY name\nENTRY(x)\n", "x:2"},
      {"ENTRY(a, b) ENTRY(c)\nENTRY(d)\n", "a:1 d:2"},  // the skip ends at ')'
      {"ENTRY(a\nENTRY(b)", "a:1 b:2"},                 // ... or at the line end
      {"ENTRY(\nENTRY(x)\n", "x:2"},
      {"ENTRY()\nENTRY(x)\n", "x:2"},
      {"ENTRY(1)\n", ""},
      {"#define F(x) x\n#define G(y) ENTRY(y)\nENTRY(z)\n", "F:1 G:2 z:3"},
      {"  #define F(x) x\n", "F:1"},
      {"#define N 10\n#define H (x)\n#define\n", ""},
      {"# ENTRY(x)\n", ""},
      {"x #define F(x)\n", ""},
      {"call _foo\ncall EXT(g)\n", ""},
      {"/* ENTRY(c) */ ENTRY(a)\n", "a:1"},  // a comment is not a token
      {"ENTRY(a)\r\nENTRY(b)\r\n", "a:1 b:2"},
      {"", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.want, asm_tags(c.src, SCAN_DEFS)) << c.src;
}

TEST(ParseAsm, References) {
  const Case kCases[] = {
      {"call _foo\n", "foo:1"},
      {"call foo\n", ""},  // no underscore, no lookup
      {"call EXT(g)\ncall SYMBOL_NAME(bar)\ncall C_LABEL(known)\n", "g:1 bar:2 known:3"},
      {"call EXT(_foo)\n", ""},  // a macro's argument is looked up as written
      {"call _missing\ncall EXT(missing)\n", ""},
      {"x: call _foo\n", ""},
      {"\tcall\t_foo\n", "foo:1"},
      {"call EXT g\ncall EXT(\ng)\n", ""},
      {"call __under\n", "_under:1"},
      {"call _\n", ""},
      {"call\n_foo\n", ""},
      {"call _foo; call _foo\ncall _foo\n", "foo:1 foo:2"},
      {"ENTRY(foo)\n#define g(x) x\n", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.want, asm_tags(c.src, SCAN_REFS)) << c.src;
}

TEST(ParseAsm, SymbolModeReadsNothing) {
  int lineno = -1;
  captured got = scan_source("a.S", "ENTRY(a)\ncall _foo\n#define F(x) x\nword\n", "s", [&] {
    parse_asm();
    lineno = tok_lineno;
  });
  EXPECT_EQ("", got.out);
  EXPECT_EQ("", got.err);
  EXPECT_EQ(0, lineno);
}

TEST(ParseAsm, TagLineAndTraceAtLevelZero) {
  captured got = scan_source("a.S", "\n\tENTRY(start)\n", "D", [] { parse_asm(); });
  EXPECT_EQ("start               2 a.S              \tENTRY(start)\n", got.out);
  EXPECT_EQ("[0002]\tENTRY(start)\n", got.err);
}

}  // namespace

namespace {

// The index's scan over assembler: entry points and macros are the classic
// definitions, call targets uses, an #include its record.
TEST(ParseAsm, IndexRecords) {
  // A bare call target as written (ELF names); labels, object-like macros
  // and the entry macros of other names are definitions the classic scan
  // does not report.
  EXPECT_EQ(
      "l foo 1 C; U _bar 2 call; U baz 3 call; d M 4 C P; I asm.h 5 sys; U g 6 call; "
      "l loop 7; d WIDTH 8; l k 9; l e 10",
      scan_records("a.S",
                   "ENTRY(foo)\n  call _bar\n  call EXT(baz)\n#define M(x) x\n"
                   "#include <asm.h>\ncall g\nloop: ret\n#define WIDTH 8\n"
                   "LOCAL_LIBM_ENTRY(k)\nEALIGN (e, 3, 0)\nL(x):\n.Llocal:\nEND(foo)\n",
                   "A", [] { parse_asm(); }));
}

}  // namespace
