/*
 * Tests file_list_read on lists written to a file: which bytes end, keep or drop a name, a large
 * list stored in one block, and the status and errno of a list that cannot be opened or read, from
 * a path or from standard input.
 */
#include "common/file_list.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "testutil/testutil.h"

namespace {

// The names read from a list holding `bytes`, each in brackets.
std::string names_of(const std::string& bytes, int separator) {
  temp_dir tmp;
  write_file("list", bytes);
  file_names names;
  int error = 0;
  EXPECT_EQ(FILE_LIST_OK, file_list_read("list", separator, &names, &error));
  std::string r;
  // Each name is read from its start up to the NUL stored after it; the brackets make blanks, a
  // kept carriage return and an empty result visible.
  for (size_t start : names.starts) r += "[" + std::string(names.block.c_str() + start) + "]";
  return r;
}

TEST(FileList, Read) {
  // The bytes are a std::string built with explicit lengths, so that NUL bytes inside a list
  // survive into the file.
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

TEST(FileList, ManyNames) {
  temp_dir tmp;
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes += "dir/file" + std::to_string(i) + ".c\n";
  write_file("list", bytes);
  file_names names;
  int error = 0;
  ASSERT_EQ(FILE_LIST_OK, file_list_read("list", '\n', &names, &error));
  ASSERT_EQ(200000u, names.starts.size());
  // The first and last names sit at their recorded starts in the one block.
  EXPECT_STREQ("dir/file0.c", names.block.c_str() + names.starts[0]);
  EXPECT_STREQ("dir/file199999.c", names.block.c_str() + names.starts[199999]);
}

// The status and the reason of a list that cannot be opened or read, and
// the names read before a read error.
TEST(FileList, Failures) {
  temp_dir tmp;
  struct Case {
    const char* path;
    file_list_status want;
    int want_error;
  };
  // A directory is expected to open and then fail at the first read, with EISDIR, rather than at
  // the open.
  const Case kCases[] = {
      {"nosuch", FILE_LIST_CANNOT_OPEN, ENOENT},
      {".", FILE_LIST_CANNOT_READ, EISDIR},
  };
  for (const auto& c : kCases) {
    file_names names;
    int error = 0;
    EXPECT_EQ(c.want, file_list_read(c.path, '\n', &names, &error)) << c.path;
    EXPECT_EQ(c.want_error, error) << c.path;
    // Neither failure leaves a name behind.
    EXPECT_TRUE(names.starts.empty()) << c.path;
  }
}

// Standard input: "-" reads it, and a read error there is reported too.
TEST(FileList, StandardInput) {
  temp_dir tmp;
  write_file("list", "a.c\nb.c\n");
  std::string got;
  int error = 0;
  // Run in a child process so that replacing stdin leaves the test process untouched; the second
  // read reuses the same names and expects status 2 with the directory's error.
  EXPECT_EXIT(
      {
        if (std::freopen("list", "r", stdin) == nullptr)
          std::exit(3);
        file_names names;
        int st = file_list_read("-", '\n', &names, &error);
        std::fprintf(stderr, "status %d names %zu\n", st, names.starts.size());
        if (std::freopen(".", "r", stdin) == nullptr)
          std::exit(3);
        st = file_list_read("-", '\n', &names, &error);
        std::fprintf(stderr, "status %d %s\n", st, std::strerror(error));
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^status 0 names 2\nstatus 2 Is a directory\n$");
}

}  // namespace
