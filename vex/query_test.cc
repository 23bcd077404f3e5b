/*
 * Checks two helpers against tables of cases: query_relative, which makes a root-relative path
 * relative to a directory prefix, and query_json_string, which writes a string to standard output
 * as a quoted JSON string.
 */
#include "vex/query.h"

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace {

TEST(Query, Relative) {
  struct Case {
    const char* path;
    const char* prefix;
    const char* want;
  };
  // The prefix matches whole directories, not bytes: "subx/a.c" under "sub/" gives "../subx/a.c".
  const Case kCases[] = {
      {"a.c", "", "a.c"},
      {"sub/a.c", "sub/", "a.c"},
      {"sub/deep/a.c", "sub/", "deep/a.c"},
      {"a.c", "sub/", "../a.c"},
      {"other/a.c", "sub/deep/", "../../other/a.c"},
      {"subx/a.c", "sub/", "../subx/a.c"},
      {"sub/a.c", "sub/x/", "../a.c"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(c.want, query_relative(c.path, c.prefix)) << c.path << " " << c.prefix;
}

TEST(Query, JsonString) {
  struct Case {
    std::string in;
    const char* want;
  };
  const Case kCases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\tx\r", "\"\\tx\\u000d\""},
      {std::string("\x01", 1), "\"\\u0001\""},
  };
  for (const Case& c : kCases) {
    // capture gathers what the lambda writes to stdout, so the output can be compared as a string.
    captured got = capture([&] { query_json_string(stdout, c.in); });
    EXPECT_EQ(c.want, got.out) << c.in;
  }
}

}  // namespace
