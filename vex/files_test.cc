/*
 * Checks the path, list, walk and signature helpers of vex/files.h against small trees built with
 * relative paths inside a temp_dir. Tests that depend on languages parse the default language map
 * first, since both files_has_language and the walk consult it. Lists of paths are compared as one
 * joined string, so a failure shows the whole list. Walk results are checked two ways: against a
 * sorted expected list, and file by file against a fresh files_stat.
 */
#include "vex/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "scanner/options.h"
#include "testutil/testutil.h"

namespace {

// Puts ';' after every path, so an empty list gives "" and two lists differ exactly when their
// joined strings do.
std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& p : v) s += p + ";";
  return s;
}

TEST(Files, Normalize) {
  struct Case {
    const char* in;
    const char* want;  // nullptr: refused
  };
  // "." is refused because it names the root itself, and "sub/x/" loses its trailing '/'.
  const Case kCases[] = {
      {"a.c", "a.c"},
      {"./a.c", "a.c"},
      {"sub/../a.c", "a.c"},
      {"sub//x/./y.c", "sub/x/y.c"},
      {"sub/x/", "sub/x"},
      {"../a.c", nullptr},
      {"sub/../../a.c", nullptr},
      {"/abs/a.c", nullptr},
      {"", nullptr},
      {".", nullptr},
      {"a b/c d.c", "a b/c d.c"},
  };
  for (const Case& c : kCases) {
    std::string out;
    bool ok = files_normalize(c.in, &out);
    if (c.want == nullptr) {
      EXPECT_FALSE(ok) << c.in;
    } else {
      EXPECT_TRUE(ok) << c.in;
      EXPECT_EQ(c.want, out) << c.in;
    }
  }
}

TEST(Files, HasLanguage) {
  ASSERT_TRUE(langmap_parse(DEFAULT_LANGMAP));
  struct Case {
    const char* path;
    bool want;
  };
  const Case kCases[] = {
      {"a.c", true},    {"A.C", true}, {"x.S", true},       {"x.java", true},
      {"x.cc", true},   {"x.y", true}, {"Makefile", false}, {"dir.v2/Makefile", false},
      {"x.txt", false}, {"x.j", true},  // a suffix matches an entry that begins with it
  };
  for (const Case& c : kCases) EXPECT_EQ(c.want, files_has_language(c.path)) << c.path;
}

TEST(Files, WalkSortsSkipsDotDirsAndLinkedDirs) {
  ASSERT_TRUE(langmap_parse(DEFAULT_LANGMAP));
  temp_dir dir;
  mkdir("sub", 0755);
  mkdir(".git", 0755);
  mkdir("sub/deep", 0755);
  write_file("b.c", "");
  write_file("a.h", "");
  write_file("README", "");
  write_file(".hidden.c", "");
  write_file(".git/x.c", "");
  write_file("sub/deep/z.java", "");
  write_file("VDEFS", "");
  // A name holding a newline is left out of the walk, and the warning on standard error is checked
  // after the walk.
  write_file("nl\nname.c", "");
  // A link to a directory is neither followed nor listed, so the walk does not loop, while link.c,
  // a link to a file, is listed.
  ASSERT_EQ(0, symlink("..", "sub/loop"));
  ASSERT_EQ(0, symlink("b.c", "link.c"));
  captured got = capture(
      [] { EXPECT_EQ("a.h;b.c;link.c;sub/deep/z.java;", joined(files_walk_stat().paths())); });
  EXPECT_NE(std::string::npos, got.err.find("newline")) << got.err;
}

// The walk's threads each sort what they read and the runs are merged where
// used: a wide and deep tree must come out whole and in bytewise order, with
// each file's signature as a stat gives it.
TEST(Files, WalkStatsEachFileAndMergesInOrder) {
  ASSERT_TRUE(langmap_parse(DEFAULT_LANGMAP));
  temp_dir dir;
  std::vector<std::string> want;
  for (int d = 0; d < 60; ++d) {
    const std::string sub = "d" + std::to_string(d);
    mkdir(sub.c_str(), 0755);
    mkdir((sub + "/x").c_str(), 0755);
    for (const char* name : {"a.c", "b.h", "x/deep.c", "x.c"}) {
      write_file(sub + "/" + name, sub);
      want.push_back(sub + "/" + name);
    }
  }
  write_file("d1.c", "");  // '.' sorts before '/': d1.c comes before d1/...
  want.push_back("d1.c");
  // A dangling link is listed with present false, as the check after the loop confirms.
  ASSERT_EQ(0, symlink("nowhere.c", "dangling.c"));
  want.push_back("dangling.c");
  std::sort(want.begin(), want.end());

  const files_tree tree = files_walk_stat();
  ASSERT_TRUE(tree.stat_done());
  EXPECT_EQ(joined(want), joined(tree.paths()));
  for (const files_tree::file& f : tree.slice("", nullptr)) {
    files_sig sig;
    const bool regular = files_stat(std::string(f.path).c_str(), &sig);
    EXPECT_EQ(regular, f.present) << f.path;
    if (regular) {
      // Comparing with memcmp works because files_sig is four int64_t fields with no padding.
      EXPECT_EQ(0, std::memcmp(&sig, &f.sig, sizeof sig)) << f.path;
    }
  }
  EXPECT_FALSE(tree.slice("dangling.c", nullptr).front().present);

  // A slice is the range [lo, hi) of the whole, as a part of the index holds.
  const std::string hi = "d2";
  std::vector<std::string> in_range;
  for (const std::string& p : want) {
    // "d1/" excludes d1.c because '.' sorts before '/', and "d2" keeps d10 through d19 because
    // "d10" < "d2".
    if (p >= "d1/" && p < hi)
      in_range.push_back(p);
  }
  std::vector<std::string> got;
  for (const files_tree::file& f : tree.slice("d1/", &hi)) got.emplace_back(f.path);
  EXPECT_EQ(joined(in_range), joined(got));
}

TEST(Files, ReadList) {
  ASSERT_TRUE(langmap_parse(DEFAULT_LANGMAP));
  temp_dir dir;
  struct Case {
    std::string list;
    bool nul;
    const char* want;
  };
  // Duplicates collapse to one path. Names without a language, such as README, are kept, while
  // "../x.c" is dropped. The NUL case is 10 bytes holding "a.c" and "b\nc.c", and only "a.c" comes
  // out. Under the root /root/x, "/root/x/y.c" becomes y.c and "/other/z.c" is dropped.
  const Case kCases[] = {
      {"./a.c\na.c\nsub/../a.c\n", false, "a.c;"},
      {"b.c\nREADME\n../x.c\n", false, "README;b.c;"},
      {std::string("a.c\0b\nc.c\0", 10), true, "a.c;"},
      {"/root/x/y.c\n/other/z.c\n", false, "y.c;"},
  };
  for (const Case& c : kCases) {
    write_file("list", c.list);
    std::vector<std::string> got;
    bool ok = false;
    capture([&] { ok = files_read_list_path("list", c.nul, "/root/x", &got); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(c.want, joined(got)) << c.list;
  }
}

TEST(Files, ReadErrorIsNoEndOfTheList) {
  temp_dir dir;
  mkdir("d", 0755);
  std::vector<std::string> got;
  // Opening the directory succeeds but reading it fails, and that failure must be reported rather
  // than taken as the end of the list.
  captured out = capture([&] { EXPECT_FALSE(files_read_list_path("d", false, "/root/x", &got)); });
  EXPECT_EQ("vex: cannot read the file list 'd': Is a directory.\n", out.err);
}

TEST(Files, EscapedNames) {
  EXPECT_EQ("a\\nb.c", files_escaped(std::string("a\nb.c")));
  // A tab becomes \t, byte 1 becomes octal \001, and a backslash is doubled.
  EXPECT_EQ("t\\tx\\001\\\\.c", files_escaped(std::string("t\tx\001\\.c")));
}

TEST(Files, Relative) {
  EXPECT_EQ("a.c", files_relative("a.c", ""));
  EXPECT_EQ("../a.c", files_relative("a.c", "sub/"));
  EXPECT_EQ("x.c", files_relative("sub/x.c", "sub/"));
  // Each component of the prefix adds one "..": a/b/ gives two.
  EXPECT_EQ("../../o/x.c", files_relative("o/x.c", "a/b/"));
}

TEST(Files, SigRoundTrip) {
  temp_dir dir;
  write_file("a.c", "int x;\n");
  files_sig sig, back;
  ASSERT_TRUE(files_stat("a.c", &sig));
  // The size is 7, the bytes of "int x;\n".
  EXPECT_EQ(7, sig.size);
  ASSERT_TRUE(files_sig_parse(files_sig_text(sig).c_str(), &back));
  EXPECT_EQ(0, std::memcmp(&sig, &back, sizeof sig));
  EXPECT_FALSE(files_stat("missing.c", &sig));
  mkdir("d.c", 0755);
  // A directory is refused even when its name carries a language suffix, as it is no regular file.
  EXPECT_FALSE(files_stat("d.c", &sig));
}

}  // namespace
