#include "scanner/tag.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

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
    captured got = capture([&] { report_tag(c.level, "f", 12, "body"); });
    EXPECT_EQ(c.want_out, got.out) << c.no_tags << c.debug << c.level;
    EXPECT_EQ(c.want_err, got.err) << c.no_tags << c.debug << c.level;
  }
}

TEST(Tag, DebugTraceLineNumberWidth) {
  option_reset opts;
  opt_debug = 1;
  tok_lineno = 123456;
  captured got = capture([] { debug_trace(1, "{"); });
  EXPECT_EQ("[123456]    {\n", got.err);
}

}  // namespace
