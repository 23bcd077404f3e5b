/*
 * Tests file_list_read by writing list bytes to a file in a temporary directory and reading them
 * back. The tests cover separator and NUL handling, a large list, and the fatal exit on an
 * unreadable list.
 */
#include "scanner/file_list.h"

#include <gtest/gtest.h>

#include <string>

#include "testutil/testutil.h"

namespace {

// The names read from a list holding `bytes`, each in brackets.
std::string names_of(const std::string& bytes, int separator) {
  temp_dir tmp;
  write_file("list", bytes);
  file_names names;
  file_list_read("list", separator, &names);
  std::string r;
  // Each start points into the block, and c_str() + start reads up to that name's own NUL. For
  // example, "[a.c][b.c]" comes from the offsets 0 and 4.
  for (size_t start : names.starts) r += "[" + std::string(names.block.c_str() + start) + "]";
  return r;
}

TEST(FileList, Read) {
  const struct {
    const char* what;
    std::string bytes;
    int separator;
    const char* want;
  } kCases[] = {
      {"lines", "a.c\nb.c\n", '\n', "[a.c][b.c]"},
      {"last line without newline", "a.c\nb.c", '\n', "[a.c][b.c]"},
      {"empty lines skipped", "\n\na.c\n\n", '\n', "[a.c]"},
      {"blanks kept", " a b.c \n", '\n', "[ a b.c ]"},
      {"leading dash kept", "-X.c\n--help\n", '\n', "[-X.c][--help]"},
      {"carriage return kept", "a.c\r\n", '\n', "[a.c\r]"},
      {"NUL ends a line's name", std::string("a.c\0junk\nb.c\n", 13), '\n', "[a.c][b.c]"},
      {"NUL-separated", std::string("a b.c\0x\ny.c\0", 12), '\0', "[a b.c][x\ny.c]"},
      {"NUL-separated, no final NUL", std::string("a.c\0b.c", 7), '\0', "[a.c][b.c]"},
      {"NUL-separated, empty names skipped", std::string("\0\0a.c\0\0", 7), '\0', "[a.c]"},
      {"empty list", "", '\n', ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.want, names_of(c.bytes, c.separator)) << c.what;
}

// The block is appended to 200000 times, so it is reallocated along the way. The first and last
// names are still found through their offsets.
TEST(FileList, ManyNames) {
  temp_dir tmp;
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes += "dir/file" + std::to_string(i) + ".c\n";
  write_file("list", bytes);
  file_names names;
  file_list_read("list", '\n', &names);
  ASSERT_EQ(200000u, names.starts.size());
  EXPECT_STREQ("dir/file0.c", names.block.c_str() + names.starts[0]);
  EXPECT_STREQ("dir/file199999.c", names.block.c_str() + names.starts[199999]);
}

// A missing file fails at fopen. The directory "." opens but its read fails, which reaches the
// ferror branch. Both cases exit with code 1 and the reason.
TEST(FileList, CannotRead) {
  temp_dir tmp;
  file_names names;
  EXPECT_EXIT(file_list_read("nosuch", '\n', &names), testing::ExitedWithCode(1),
              "^vexscan: cannot read the file list 'nosuch': No such file or directory\n$");
  EXPECT_EXIT(file_list_read(".", '\n', &names), testing::ExitedWithCode(1),
              "^vexscan: cannot read the file list '.': Is a directory\n$");
}

}  // namespace
