/*
 * Checks that warn prints only when the option letter w is set, while warn_always prints either
 * way.
 */
#include "scanner/warn.h"

#include <gtest/gtest.h>

#include "testutil/scan.h"

namespace {

TEST(Warn, OnlyWithTheSwitchExceptWarnAlways) {
  struct Case {
    const char* letters;
    const char* want;
  };
  const Case kCases[] = {
      {"", "always 2\n"},
      {"w", "only -w 1 a.c\nalways 2\n"},
  };
  for (const auto& c : kCases) {
    option_reset reset;
    set_option_letters(c.letters);
    captured got = capture([] {
      warn("only -w %d %s\n", 1, "a.c");
      warn_always("always %d\n", 2);
    });
    // Neither call may write to standard output; with no letters only the warn_always line reaches
    // standard error.
    EXPECT_EQ("", got.out) << c.letters;
    EXPECT_EQ(c.want, got.err) << c.letters;
  }
}

}  // namespace
