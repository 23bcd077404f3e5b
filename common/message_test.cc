#include "common/message.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "testutil/testutil.h"

namespace {

TEST(MessageDeathTest, FatalFormatAndStatus) {
  EXPECT_EXIT(fatal("cannot open '%s'.", "btree"), testing::ExitedWithCode(1),
              "^vextest: cannot open 'btree'\\.\n$");
  EXPECT_EXIT(fatal_code(2, "syntax error in --langmap option."), testing::ExitedWithCode(2),
              "^vextest: syntax error in --langmap option\\.\n$");
  EXPECT_EXIT(fatal_code(0, "%d%%", 5), testing::ExitedWithCode(0), "^vextest: 5%\n$");
  // A message ending in a newline is followed by an empty line.
  EXPECT_EXIT(fatal("too long. '%s'\n", "p"), testing::ExitedWithCode(1),
              "^vextest: too long\\. 'p'\n\n$");
  EXPECT_EXIT(nomem_fatal(), testing::ExitedWithCode(1), "^vextest: short of memory\\.\n$");
}

TEST(MessageDeathTest, OutputBeforeFatalIsFlushed) {
  // Tag lines already written stay written: stdout is flushed by the exit.
  temp_dir tmp;
  std::string out = tmp.path() + "/out";
  EXPECT_EXIT(
      {
        std::freopen(out.c_str(), "w", stdout);
        std::printf("line one\n");
        fatal("stop");
      },
      testing::ExitedWithCode(1), "^vextest: stop\n$");
  EXPECT_EQ("line one\n", read_file(out));
}

TEST(MessageDeathTest, ShowVersion) {
  temp_dir tmp;
  const struct {
    const char* name;
    bool long_form;
    std::string want_prefix;  // the whole output for the short form
    bool whole;
  } kCases[] = {
      {nullptr, false, "4.5\n", true},
      {"other", false, "4.5\n", true},
      {nullptr, true, "vextest - OPAL VESTRA 4.5\n", false},
      {"other", true, "other - OPAL VESTRA 4.5\n", false},
  };
  for (const auto& c : kCases) {
    std::string out = tmp.path() + "/version";
    EXPECT_EXIT(
        {
          std::freopen(out.c_str(), "w", stdout);
          show_version(c.name, c.long_form);
        },
        testing::ExitedWithCode(0), "^$");
    std::string got = read_file(out);
    if (c.whole) {
      EXPECT_EQ(c.want_prefix, got) << c.long_form;
    } else {
      EXPECT_EQ(c.want_prefix, got.substr(0, c.want_prefix.size())) << c.want_prefix;
      EXPECT_GT(got.size(), c.want_prefix.size()) << "the notice follows";
    }
  }
}

}  // namespace
