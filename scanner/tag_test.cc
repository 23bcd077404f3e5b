#include "scanner/tag.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testutil/records.h"
#include "testutil/scan.h"

namespace {

TEST(Tag, PutTagLayout) {
  option_reset opts;
  const struct {
    const char* name;
    int lineno;
    const char* path;
    const char* image;
    const char* want;
  } kCases[] = {
      {"main", 7, "a.c", "int main(void)",
       "main                7 a.c              int main(void)\n"},
      {"abcdefghijklmnopqrst", 1, "a.c", "x", "abcdefghijklmnopqrst    1 a.c              x\n"},
      {"f", 10000, "a.c", "y", "f                10000 a.c              y\n"},
      {"f", 2, "a/very/long/path/name.c", "\tf();",
       "f                   2 a/very/long/path/name.c \tf();\n"},
      {"z", 0, "b.c", "zero", "z                   0 b.c              zero\n"},
      {"n", -7, "b.c", "", "n                  -7 b.c              \n"},
      {"sixteen_chars_xx", 1234, "sixteen_chars.cc", "",
       "sixteen_chars_xx 1234 sixteen_chars.cc \n"},
  };
  for (const auto& c : kCases) {
    std::strcpy(tok_path, c.path);
    captured got = capture([&] { put_tag(c.name, c.lineno, c.image); });
    EXPECT_EQ(c.want, got.out) << c.name;
    EXPECT_EQ("", got.err) << c.name;
  }
}

TEST(Tag, DebugTraceAndNoTags) {
  const struct {
    int no_tags, debug, level;
    const char* want_out;
    const char* want_err;
  } kCases[] = {
      {0, 0, 2, "f                  12 t.c              body\n", ""},
      {0, 1, 2, "f                  12 t.c              body\n", "[0040]        body\n"},
      {1, 1, 2, "", "[0040]        body\n"},
      {1, 0, 2, "", ""},
      {0, 1, 0, "f                  12 t.c              body\n", "[0040]body\n"},
      {1, 1, -3, "", "[0040]body\n"},
  };
  for (const auto& c : kCases) {
    option_reset opts;
    opt_no_tags = c.no_tags;
    opt_debug = c.debug;
    std::strcpy(tok_path, "t.c");
    tok_lineno = 40;  // the trace shows where the reader stands, not the tag's line
    captured got = capture([&] { tag_def(c.level, "f", 12, "body", TAG_FUNCTION, TAG_CLASSIC); });
    EXPECT_EQ(c.want_out, got.out) << c.no_tags << c.debug << c.level;
    EXPECT_EQ(c.want_err, got.err) << c.no_tags << c.debug << c.level;
  }
}

// The text sink writes what the classic scans report, and nothing else a
// parser may report for the index.
TEST(Tag, TextSinkWritesClassicRecords) {
  option_reset opts;
  std::strcpy(tok_path, "t.c");
  const struct {
    char kind;
    unsigned flags;
    const char* want;
  } kCases[] = {
      {TAG_FUNCTION, TAG_CLASSIC, "f                   3 t.c              int f(void)\n"},
      {TAG_MACRO, TAG_CLASSIC | TAG_PARAMS, "f                   3 t.c              int f(void)\n"},
      {TAG_USE, TAG_CALL, "f                   3 t.c              int f(void)\n"},
      {TAG_USE, 0, "f                   3 t.c              int f(void)\n"},
      {TAG_STRUCT, 0, ""},
      {TAG_VARIABLE, 0, ""},
      {TAG_INCLUDE, TAG_SYSTEM, ""},
  };
  tag_text_sink sink;
  for (const auto& c : kCases) {
    const tag_record r = {"f", 3, "int f(void)", c.kind, c.flags, 0, -1};
    EXPECT_EQ(c.want, capture([&] { sink.tag(r); }).out) << c.kind << c.flags;
  }
}

// Definitions are numbered in the order reported; a definition's scope is the
// innermost open body, a use's the innermost one that holds uses; bodies end
// at the brace that leaves them, a #define line's braces end only what opened
// on it, and a body opened where another is open ends that one.
TEST(Tag, NumbersScopesAndEnds) {
  option_reset opts;
  record_keeper keeper;
  tag_sink_set(&keeper);
  tag_file_begin();
  tag_use(0, "x", 1, "", 0);
  const int f = tag_def(0, "f", 1, "", TAG_FUNCTION, TAG_CLASSIC);
  tag_body_open(f, 1, true, 1);
  tag_use(1, "g", 2, "", TAG_CALL);
  const int s = tag_def(1, "s", 3, "", TAG_STRUCT, 0);
  tag_body_open(s, 2, false, 3);
  tag_use(2, "a", 3, "", 0);
  tag_def(2, "e", 3, "", TAG_ENUMERATOR, 0);
  tag_body_close(1, 4);
  tag_macro_begin();
  tag_def(1, "X", 5, "", TAG_MACRO, 0);
  tag_use(1, "b", 5, "", 0);
  tag_body_close(0, 5);  // "#define X }" does not end f
  tag_macro_end(5);
  tag_body_close(0, 6);
  tag_macro_begin();
  const int m = tag_def(0, "M", 7, "", TAG_MACRO, TAG_CLASSIC | TAG_PARAMS);
  tag_macro_body(m);
  tag_use(0, "c", 7, "", 0);
  tag_macro_end(8);
  tag_body_open(tag_def(0, "h", 9, "", TAG_FUNCTION, TAG_CLASSIC), 1, true, 9);
  // Reported while the first is open, its body ends the first's.
  tag_body_open(tag_def(0, "h", 11, "", TAG_FUNCTION, TAG_CLASSIC), 1, true, 11);
  tag_file_end(12);
  tag_sink_set(nullptr);
  EXPECT_EQ(
      "U x 1; f f 1-6 C; U g 2 call in f; s s 3-4 in f; U a 3 in f; e e 3 in s; d X 5 in f; "
      "U b 5 in f; d M 7-8 C P; U c 7 in M; f h 9-11 C; f h 11-12 C in h",
      keeper.render());
  EXPECT_TRUE(keeper.faults.empty());
}

TEST(Tag, DebugTraceLineNumberWidth) {
  option_reset opts;
  opt_debug = 1;
  tok_lineno = 123456;
  captured got = capture([] { debug_trace(1, "{"); });
  EXPECT_EQ("[123456]    {\n", got.err);
}

}  // namespace
