/*
 * Checks path_join's separator choice, suffix dot and length limit, and file_test's letters
 * against files the test creates. The death tests confirm that an over-long directory or result
 * ends the run with status 1 and a message quoting the offending text.
 */
#include "common/path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "testutil/testutil.h"

namespace {

TEST(Path, Join) {
  const struct {
    const char* dir;
    const char* file;
    const char* suffix;
    const char* want;
  } kCases[] = {
      {"/usr/db/", "VDEFS", nullptr, "/usr/db/VDEFS"},
      {"/usr/db", "VDEFS", nullptr, "/usr/db/VDEFS"},
      {"/usr/db//", "VDEFS", nullptr, "/usr/db//VDEFS"},  // one separator dropped only
      {".", "VDEFS", nullptr, "./VDEFS"},
      {"/", "VDEFS", nullptr, "/VDEFS"},
      {"", "VDEFS", nullptr, "/VDEFS"},
      {"c:\\db", "VDEFS", nullptr, "c:\\db\\VDEFS"},
      {"c:\\db\\", "VDEFS", nullptr, "c:\\db\\VDEFS"},
      {"\\\\host\\share", "VDEFS", nullptr, "\\\\host\\share\\VDEFS"},
      {"c:\\db/", "VDEFS", nullptr, "c:\\db/\\VDEFS"},  // only the chosen separator is dropped
      {"dir", "name", "c", "dir/name.c"},
      {"dir", "name", ".c", "dir/name.c"},
      {"dir", "name", "", "dir/name."},
  };
  // Each result is compared before the next call, since every call returns the same shared buffer.
  for (const auto& c : kCases) {
    EXPECT_STREQ(c.want, path_join(c.dir, c.file, c.suffix)) << c.dir << " " << c.file;
  }
}

TEST(Path, JoinLimitFits) {
  // "/" + 509 + "/" + "x" = 512 characters.
  std::string dir = "/" + std::string(509, 'd');
  std::string want = dir + "/x";
  ASSERT_EQ(512u, want.size());
  // The limit is inclusive: only lengths above 512 end the run.
  EXPECT_EQ(want, path_join(dir.c_str(), "x", nullptr));
  // A directory of exactly 512 characters passes; its final slash is dropped.
  std::string dir512 = std::string(511, 'd') + "/";
  // The file name is empty, so the slash dropped by path_join is put back and the result equals
  // the 512-character input.
  EXPECT_EQ(dir512, path_join(dir512.c_str(), "", nullptr));
}

// The patterns require a "vextest: " prefix and one newline after the format's own. The first two
// cases pass the directory check and fail only on the joined length of 513.
TEST(PathDeathTest, JoinTooLong) {
  std::string dir511(511, 'd');
  std::string dir513(513, 'd');
  // A joined path of 513 characters names the joined path.
  EXPECT_EXIT(path_join(dir511.c_str(), "x", nullptr), testing::ExitedWithCode(1),
              "^vextest: path name too long\\. '" + dir511 + "/x'\n\n$");
  // With the suffix the path grows past the limit.
  EXPECT_EXIT(path_join(std::string(509, 'd').c_str(), "x", "c"), testing::ExitedWithCode(1),
              "^vextest: path name too long\\. '" + std::string(509, 'd') + "/x\\.c'\n\n$");
  // A directory of 513 characters ends the run before anything is joined.
  EXPECT_EXIT(path_join(dir513.c_str(), "x", nullptr), testing::ExitedWithCode(1),
              "^vextest: path name too long\\. '" + dir513 + "'\n\n$");
}

TEST(Path, FileTest) {
  temp_dir tmp;
  write_file("plain", "text");
  write_file("empty", "");
  write_file("tool", "#!/bin/sh\n");
  // The modes are set explicitly so the r and x cases do not depend on the umask.
  ASSERT_EQ(0, chmod("plain", 0644));
  ASSERT_EQ(0, chmod("tool", 0755));
  ASSERT_EQ(0, mkdir("sub", 0755));
  const struct {
    const char* kinds;
    const char* path;
    int want;
  } kCases[] = {
      {"f", "plain", 1},    {"d", "plain", 0},  {"e", "plain", 1},   {"", "plain", 1},
      {"s", "plain", 1},    {"s", "empty", 0},  {"fs", "empty", 0},  {"fr", "plain", 1},
      {"x", "plain", 0},    {"x", "tool", 1},   {"fx", "tool", 1},   {"f", "sub", 0},
      {"d", "sub", 1},      {"e", "sub", 1},    {"dx", "sub", 1},    {"q", "plain", 1},
      {"e", "missing", 0},  {"", "missing", 0}, {"r", "missing", 0}, {"q", "missing", 0},
      {"f", "sub/none", 0},
  };
  // Letters are tested in order and the first failure gives 0. The unknown "q" counts as existence
  // alone, so it fails only on a missing path. "dx" passes on "sub" because x on a directory asks
  // for search permission.
  for (const auto& c : kCases) {
    EXPECT_EQ(c.want, file_test(c.kinds, c.path)) << '"' << c.kinds << "\" " << c.path;
  }
}

}  // namespace
