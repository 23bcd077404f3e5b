/*
 * Checks the string helpers by comparing exact bytes, including guard bytes placed after the
 * destination. For death tests the checks run in a child process and match its exit status and
 * standard error. The Locate table gives each expected match as an offset into `s`, so null and
 * wrong-position results are told apart.
 */
#include "common/str.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

TEST(Str, StrlimcpyFits) {
  const char* kSources[] = {"", "a", "1234567"};
  for (const char* src : kSources) {
    char dst[9];
    std::memset(dst, '#', sizeof dst);
    strlimcpy(dst, src, 8);
    EXPECT_STREQ(src, dst);
    EXPECT_EQ('#', dst[8]) << src;  // nothing written past the size
  }
}

// The reported remainder is the source from byte `size` on. "12345678" in 8 bytes reports ''
// because only its NUL was left, and size 0 reports the whole source.
TEST(StrDeathTest, StrlimcpyOverflow) {
  const struct {
    const char* src;
    int size;
    const char* want_err;
  } kCases[] = {
      {"12345678", 8, "^vextest: buffer overflow\\. strlimcpy\\(dist, '', 8\\)\\.\n$"},
      {"123456789a", 8, "^vextest: buffer overflow\\. strlimcpy\\(dist, '9a', 8\\)\\.\n$"},
      {"ab", 0, "^vextest: buffer overflow\\. strlimcpy\\(dist, 'ab', 0\\)\\.\n$"},
  };
  for (const auto& c : kCases) {
    char dst[16];
    EXPECT_EXIT(strlimcpy(dst, c.src, c.size), testing::ExitedWithCode(1), c.want_err) << c.src;
  }
}

// Cases cover the empty pattern in each mode, a subject shorter than the pattern, overlapping
// matches, and bytes above 127, which are compared as plain bytes.
TEST(Str, Locate) {
  const struct {
    const char* s;
    const char* pattern;
    int mode;
    int want;  // offset of the match, -1 for null
  } kCases[] = {
      {"a.b.c", ".", LOC_FIRST, 1},
      {"a.b.c", ".", LOC_LAST, 3},
      {"a.b.c", ".", LOC_PREFIX, -1},
      {"a.b.c", "a.", LOC_PREFIX, 0},
      {"a.b.c", ".c", LOC_SUFFIX, 3},
      {"x.h", ".h", LOC_SUFFIX, 1},
      {"x.hh", ".h", LOC_SUFFIX, -1},
      {"h", ".h", LOC_SUFFIX, -1},  // shorter than the pattern
      {".h", ".h", LOC_SUFFIX, 0},
      {".h", ".h", LOC_EXACT, 0},
      {"x.h", ".h", LOC_EXACT, -1},
      {".hh", ".h", LOC_EXACT, -1},
      {"", "", LOC_EXACT, 0},
      {"a", "", LOC_EXACT, -1},
      {"abc", "", LOC_FIRST, -1},
      {"abc", "", LOC_LAST, -1},
      {"abc", "", LOC_PREFIX, -1},
      {"abc", "", LOC_SUFFIX, -1},
      {"", "a", LOC_FIRST, -1},
      {"", "a", LOC_LAST, -1},
      {"aaa", "aa", LOC_LAST, 1},  // overlapping matches: the last start
      {"abcabc", "bc", LOC_FIRST, 1},
      {"abcab", "abc", LOC_LAST, 0},
      {"\xe9t\xe9", "\xe9", LOC_LAST, 2},
  };
  for (const auto& c : kCases) {
    const char* got = str_locate(c.s, c.pattern, c.mode);
    int off = got ? static_cast<int>(got - c.s) : -1;
    EXPECT_EQ(c.want, off) << '"' << c.s << "\" \"" << c.pattern << "\" mode " << c.mode;
  }
}

TEST(Str, FmtBoundedFits) {
  char dst[8];
  std::memset(dst, '#', sizeof dst);
  // "abcd-12" is 7 characters, so with its NUL it just fills 8 bytes and 7 is returned.
  EXPECT_EQ(7, fmt_bounded(dst, 8, "%s-%d", "abcd", 12));
  EXPECT_STREQ("abcd-12", dst);
  // A size of 1 holds only the NUL, which is enough for empty output.
  EXPECT_EQ(0, fmt_bounded(dst, 1, "%s", ""));
  EXPECT_STREQ("", dst);
}

TEST(StrDeathTest, FmtBoundedOverflow) {
  const char* kWant =
      "^This program exit because vsprintf\\(3\\) destroy memory\\.\n"
      "You shoule install snprintf\\(3\\) instead\\.\n$";
  // Exactly `size` characters already fail, because the terminating NUL would need one more byte.
  EXPECT_EXIT(
      {
        char dst[8];
        fmt_bounded(dst, 8, "%s", "12345678");
      },
      testing::ExitedWithCode(1), kWant);
  // Six digits into 4 bytes need 7 with the NUL.
  EXPECT_EXIT(
      {
        char dst[4];
        fmt_bounded(dst, 4, "%d", 123456);
      },
      testing::ExitedWithCode(1), kWant);
}

// The lambda passed to atexit cannot capture, so the guard's address goes through a static
// pointer. std::exit runs the handler, which prints the guard as the child ends.
TEST(StrDeathTest, FmtBoundedWritesNothingPastSize) {
  // The child reports whether the guard bytes survived before it exits.
  EXPECT_EXIT(
      {
        struct {
          char dst[4];
          // The guard follows dst in the struct, so any byte written past dst's four would show up
          // here instead of "####".
          char guard[4];
        } g;
        std::memset(&g, '#', sizeof g);
        static char* guard = g.guard;
        std::atexit([] { std::fprintf(stderr, "guard %.4s\n", guard); });
        fmt_bounded(g.dst, 4, "%s", "overflowing");
      },
      testing::ExitedWithCode(1), "guard ####\n$");
}

// Routes the output through a temporary file so that trailing spaces and the final newline can be
// compared.
std::string expand(const char* line) {
  FILE* f = std::tmpfile();
  tabs_write_expanded(f, line);
  std::rewind(f);
  std::string r;
  int c;
  while ((c = std::fgetc(f)) != EOF) r += static_cast<char>(c);
  std::fclose(f);
  return r;
}

TEST(Str, TabsWriteExpanded) {
  const struct {
    const char* line;
    const char* want;
  } kCases[] = {
      {"a\tb", "a       b\n"},
      {"\tx", "        x\n"},
      {"abc\t", "abc     \n"},
      {"1234567\tz", "1234567 z\n"},
      {"12345678\tz", "12345678        z\n"},
      {"\t\t", "                \n"},
      {"", "\n"},
      {"no tabs", "no tabs\n"},
  };
  // "1234567\tz" has its tab at column 7, so it gets one space. "12345678\tz" has its tab at
  // column 8, so it gets eight.
  for (const auto& c : kCases) EXPECT_EQ(c.want, expand(c.line)) << c.line;
}

}  // namespace
