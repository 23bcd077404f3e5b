#include "scanner/class_stack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "scanner/tok.h"

namespace {

// Runs ops on a fresh stack: "+Name@level" pushes, "-" pops; blanks separate
// ops. Renders "path|innermost name@level|top".
std::string run_ops(const std::string& ops) {
  class_stack st;
  class_stack_reset(&st);
  size_t pos = 0;
  while (pos < ops.size()) {
    size_t end = ops.find(' ', pos);
    if (end == std::string::npos)
      end = ops.size();
    std::string op = ops.substr(pos, end - pos);
    pos = end + 1;
    if (op == "-") {
      class_stack_pop(&st);
    } else {
      size_t at = op.find('@');
      class_stack_push(&st, op.substr(1, at - 1).c_str(), std::stoi(op.substr(at + 1)));
    }
  }
  const class_entry& in = class_stack_innermost(&st);
  return std::string(st.names) + "|" + in.name + "@" + std::to_string(in.level) + "|" +
         std::to_string(st.top);
}

TEST(ClassStack, PushAndPop) {
  struct Case {
    const char* ops;
    const char* want;
  };
  const Case kCases[] = {
      {"", "|@0|0"},
      {"+A@1", "A|A@1|1"},
      {"+Outer@1 +Inner@3", "Outer.Inner|Inner@3|2"},
      {"+A@1 +B@2 +C@3", "A.B.C|C@3|3"},
      {"+A@1 +B@2 -", "A|A@1|1"},
      {"+A@1 +B@2 - +D@2", "A.D|D@2|2"},
      {"+A@1 +B@2 - -", "|@0|0"},
      // The base entry is never removed.
      {"- -", "|@0|0"},
      {"+A@1 - - +B@1", "B|B@1|1"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.want, run_ops(c.ops)) << c.ops;
}

// The dotted path must keep its NUL inside the 1024 bytes. A body whose name
// no longer fits is opened under an empty name, so its braces still close the
// right entry; popping it restores the path before it.
TEST(ClassStack, NamesThatDoNotFit) {
  const std::string x(511, 'x');
  const std::string y(511, 'y');
  const std::string y510(510, 'y');
  const std::string y488(488, 'y');  // the path then uses 1000 bytes
  const std::string z30(30, 'z');
  struct Case {
    std::string ops;
    std::string want;
  };
  const Case kCases[] = {
      // 511 + '.' + 511 + NUL is exactly 1024 bytes.
      {"+" + x + "@1 +" + y + "@2", x + "." + y + "|" + y + "@2|2"},
      {"+" + x + "@1 +" + y + "@2 +Z@3", x + "." + y + "|@3|3"},
      {"+" + x + "@1 +" + y + "@2 +Z@3 -", x + "." + y + "|" + y + "@2|2"},
      // Two bytes are left after 511 + '.' + 510: not enough for ".Z" and a NUL.
      {"+" + x + "@1 +" + y510 + "@2 +Z@3", x + "." + y510 + "|@3|3"},
      // Inside a body with an empty name, a shorter name that fits is stored.
      {"+" + x + "@1 +" + y488 + "@2 +" + z30 + "@3 +Q@4", x + "." + y488 + ".Q|Q@4|4"},
      {"+" + x + "@1 +" + y488 + "@2 +" + z30 + "@3 +Q@4 -", x + "." + y488 + "|@3|3"},
  };
  for (const auto& c : kCases) {
    std::string got = run_ops(c.ops);
    EXPECT_EQ(c.want, got) << c.ops.size() << " bytes of ops; got " << got.size();
  }
}

TEST(ClassStack, NinetyNineBodiesFit) {
  class_stack st;
  class_stack_reset(&st);
  for (int i = 1; i <= 99; ++i) class_stack_push(&st, "C", i);
  EXPECT_EQ(99, st.top);
  EXPECT_EQ(99, class_stack_innermost(&st).level);
  EXPECT_EQ(99 * 2 - 1, static_cast<int>(std::strlen(st.names)));
}

TEST(ClassStackDeathTest, HundredthBodyEndsTheRun) {
  std::strcpy(tok_path, "deep.cc");
  EXPECT_EXIT(
      {
        class_stack st;
        class_stack_reset(&st);
        for (int i = 1; i <= 100; ++i) class_stack_push(&st, "C", i);
      },
      testing::ExitedWithCode(1), "^vexscan: class stack over flow\\.\\[deep\\.cc\\]\n$");
}

}  // namespace
