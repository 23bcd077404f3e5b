#include "scanner/c_family.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "common/dbop.h"
#include "scanner/front.h"
#include "scanner/reserved.h"
#include "testutil/defs_env.h"
#include "testutil/scan.h"

namespace {

// A definitions database holding "listed", found through VDEFSDBPATH.
testing::Environment* const kDefsEnv = testing::AddGlobalTestEnvironment(new defs_env{"listed"});

struct result {
  int answer;        // the definition check's answer; -1 for the typedef scan
  std::string tags;  // tag_names form
  std::string next;  // the token that follows, as the caller's loop sees it
  int level;
};

// `src` begins with the candidate word (for the check) or with what follows
// "typedef" (for the scan).
result run(const std::string& src, int target, bool check) {
  const char* letters = target == SCAN_REFS ? "r" : target == SCAN_SYMS ? "s" : "";
  // A C++ record, as the C++ parser makes one per file.
  front_state f{.lang = &kFrontCpp, .target = target};
  result r{-1, "", "", 0};
  captured c = scan_source("a.cc", src, letters, [&] {
    tok_sharp_mode = tok_newline_mode = tok_scope_mode = true;
    if (check) {
      tok_next(TOK_PUNCT_ALL, cpp_reserved);  // the candidate word
      r.answer = family_is_definition(f);
    } else {
      family_typedef_scan(f);
    }
    const int t = tok_next(tok_punct("{};,"), cpp_reserved);
    r.next = t == TOK_EOF ? "EOF" : t == TOK_SYMBOL ? tok_token : std::string(1, char(t));
  });
  r.tags = tag_names(c.out);
  r.level = f.level;
  return r;
}

TEST(CFamily, DefinitionCheck) {
  struct Case {
    const char* src;
    int target;
    int want;
    const char* tags;
    const char* next;
  };
  const Case kCases[] = {
      {"f(int a) { }", SCAN_DEFS, 1, "", "{"},
      {"f() const { }", SCAN_DEFS, 1, "", "{"},
      {"f() throw() { }", SCAN_DEFS, 1, "", "{"},
      {"A::A() : b(1), c(2) { }", SCAN_DEFS, 1, "", "{"},
      {"f(a)\nint a;\n{ }", SCAN_DEFS, 1, "", "{"},
      {"f(int);", SCAN_DEFS, 0, "", "\n"},
      {"f() = 0;", SCAN_DEFS, 0, "", ";"},
      {"f(int), g(int);", SCAN_DEFS, 0, "", "g"},
      {"f() const;\nint g() { }", SCAN_DEFS, 1, "", "{"},
      {"f(int) }", SCAN_DEFS, 0, "", "\n"},
      {"f(int", SCAN_DEFS, 0, "", "EOF"},
      {"f(int a[N]) { }", SCAN_DEFS, 1, "", "{"},
      {"f(struct stat *sb, size_t n) { }", SCAN_REFS, 1, "stat:1", "{"},
      {"f(struct stat *sb, size_t n) { }", SCAN_SYMS, 1, "stat:1 sb:1 size_t:1 n:1", "{"},
      {"f(x) attr(arg) ;", SCAN_SYMS, 0, "x:1 attr:1 arg:1", "EOF"},
      // Conditional directives go to the tracking and count as no word.
      {"f(a)\n#else\n;", SCAN_DEFS, 0, "", "\n"},
      {"f(a)\n#pragma\n;", SCAN_DEFS, 0, "", "EOF"},
  };
  for (const auto& c : kCases) {
    result r = run(c.src, c.target, true);
    EXPECT_EQ(c.want, r.answer) << c.src;
    EXPECT_EQ(c.tags, r.tags) << c.src;
    EXPECT_EQ(c.next, r.next) << c.src;
  }
}

TEST(CFamily, TypedefScan) {
  struct Case {
    const char* src;  // after "typedef"
    int target;
    const char* tags;
  };
  const Case kCases[] = {
      {"struct { int a; } foo_t;", SCAN_DEFS, "foo_t:1"},
      {"struct tag { int a; } name, *pname;", SCAN_DEFS, "name:1 pname:1"},
      {"struct tag { int a; } name, *pname;", SCAN_SYMS, "tag:1 a:1"},
      {"struct tag\nname;", SCAN_DEFS, "name:2"},
      {"union u\n{ int a; }\nname;", SCAN_DEFS, "name:3"},
      {"enum { RED, GREEN = 2 } color;", SCAN_DEFS, "RED:1 GREEN:1 color:1"},
      {"enum e { RED } color;", SCAN_SYMS, "e:1"},
      {"int (*handler)(int sig);", SCAN_DEFS, ""},
      {"int (*handler)(int sig);", SCAN_SYMS, "handler:1 sig:1"},
      {"unsigned long ulong;", SCAN_DEFS, "ulong:1"},
      {"class C x;", SCAN_DEFS, "x:1"},
      {"listed x;", SCAN_REFS, "listed:1"},
      {"struct { listed b; other c; } x;", SCAN_REFS, "listed:1"},
      {"struct { listed b; other c; } x;", SCAN_SYMS, "b:1 other:1 c:1"},
  };
  for (const auto& c : kCases) {
    result r = run(c.src, c.target, false);
    EXPECT_EQ(c.tags, r.tags) << c.src;
    EXPECT_EQ(0, r.level) << c.src;    // balanced: the level is back where it began
    EXPECT_EQ("\n", r.next) << c.src;  // the scan stopped at its semicolon
  }
}

TEST(CFamily, IsRefWord) {
  struct Case {
    const char* name;
    int want;
  };
  const Case kCases[] = {{"ab", 0}, {"abc", 1},  {"_t", 0},   {"a_t", 0}, {"size_t", 0},
                         {"st", 0}, {"stat", 1}, {"a_tt", 1}, {"", 0}};
  for (const auto& c : kCases) EXPECT_EQ(c.want, is_ref_word(c.name)) << c.name;
}

}  // namespace
