#include "scanner/run_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "scanner/reserved.h"
#include "testutil/scan.h"

namespace {

TEST(RunLoop, SuffixInList) {
  const struct {
    const char* suffix;
    const char* list;
    int want;
  } kCases[] = {
      {".c", ".c.h", 1},
      {".h", ".c.h", 1},
      {".y", ".c.h", 0},
      {".c", ".cc", 1},  // an entry that begins with the suffix matches
      {".j", ".java", 1},
      {".cc", ".c", 0},
      {".c", "", 0},
      {".c", ".C.H", 0},  // case-sensitive
      {".c++", ".c++.cc.cpp", 1},
      {".cpp", ".c++.cc.cpp", 1},
      {".hxx", ".c++.cc.cpp.cxx.hxx.C.H", 1},
      {".cxx", ".c++.cc.cpp.cxx.hxx.C.H", 1},
      {".c", "x.c", 1},  // the list need not begin with '.'
      {".c", "c", 0},
      {".c", ".", 0},
      {".", ".c", 1},
      {".v2/makefile", ".c.h", 0},
      {".h", ".c.hh", 1},
      {".hh", ".c.h", 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.want, suffix_in_list(c.suffix, c.list)) << c.suffix << " in " << c.list;
  }
}

// Runs scan_file on a file named `name` under the map, with -v, and returns
// what it wrote on standard error; `path_after` gets the argument as
// scan_file left it.
std::string verbose_choice(const char* map, const char* name, std::string* path_after) {
  temp_dir tmp;
  option_reset opts;
  opt_verbose = 1;
  std::filesystem::path file(name);
  if (file.has_parent_path())
    std::filesystem::create_directories(file.parent_path());
  write_file(name, "int x;\n");
  EXPECT_TRUE(langmap_parse(map)) << map;
  std::string arg = name;
  captured got = capture([&] { scan_file(arg.data()); });
  if (path_after)
    *path_after = arg;
  EXPECT_EQ("", got.out) << map << " " << name;
  return got.err;
}

TEST(RunLoop, LanguageChoice) {
  // Language names that select no parser: only the choice shows.
  const struct {
    const char* map;
    const char* name;
    const char* want_err;
  } kCases[] = {
      {"first:.c.h,second:.y", "x.c", "suffix '.c' assumed language 'first'.\n"},
      {"first:.c.h,second:.y", "x.h", "suffix '.h' assumed language 'first'.\n"},
      {"first:.c.h,second:.y", "x.y", "suffix '.y' assumed language 'second'.\n"},
      {"cc:.cc,cee:.c", "x.c", "suffix '.c' assumed language 'cc'.\n"},  // first pair wins
      {"up:.C,low:.c", "Main.C", "suffix '.c' assumed language 'low'.\n"},
      {"up:.C", "Main.C", ""},  // a capital in the map never matches
      {"a:.c", "dir.v2/Makefile", ""},
      {"a:.c", "Makefile", ""},
      {"a:.c", "x.c.orig", ""},
      {"a:.orig", "x.c.ORIG", "suffix '.orig' assumed language 'a'.\n"},
      {"a:", "x.c", ""},
      {"a:.x", "x.", "suffix '.' assumed language 'a'.\n"},  // "." begins ".x"
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.want_err, verbose_choice(c.map, c.name, nullptr)) << c.map << " " << c.name;
  }
}

// A "c" file holding a C++ word goes to the C++ parser, unless --modern and
// its suffix is ".c": -s shows which parser read it (C has no "class").
TEST(RunLoop, ModernDotCIsC) {
  const struct {
    const char* name;
    const char* letters;
    const char* want;
  } kCases[] = {
      {"x.c", "s", "p:1"},
      {"x.c", "sM", "p:1 class:1"},
      {"X.C", "sM", "p:1 class:1"},
      {"x.h", "sM", "p:1"},
  };
  for (const auto& c : kCases) {
    temp_dir tmp;
    option_reset opts;
    set_option_letters(c.letters);
    ASSERT_TRUE(langmap_parse(DEFAULT_LANGMAP));
    write_file(c.name, "p->class = 1;\n");
    std::string arg = c.name;
    EXPECT_EQ(c.want, tag_names(capture([&] { scan_file(arg.data()); }).out))
        << c.name << " " << c.letters;
  }
}

TEST(RunLoop, PathLowerCasedInPlace) {
  std::string after;
  verbose_choice("a:.c", "M\xc3\x84in.C", &after);
  EXPECT_EQ("m\xc3\x84in.c", after);  // A to Z only
}

TEST(RunLoopDeathTest, MissingFileEndsTheRun) {
  const char* kNames[] = {"x.unknown", "x.c", "noext"};
  for (const char* name : kNames) {
    temp_dir tmp;
    ASSERT_TRUE(langmap_parse(DEFAULT_LANGMAP));
    std::string arg = name;
    EXPECT_EXIT(scan_file(arg.data()), testing::ExitedWithCode(1),
                "^vexscan: '" + arg + "' cannot open\\.\n$");
  }
}

// Bytes in memory are scanned as the file their path names would be, the
// language chosen by its suffix, whether or not the path exists.
TEST(RunLoop, ScanBufferAsIfAFile) {
  temp_dir tmp;
  option_reset opts;
  ASSERT_TRUE(langmap_parse(DEFAULT_LANGMAP));
  write_file("on_disk.c", "int not_these(void) {}\n");
  const struct {
    const char* path;
    const char* src;
    const char* want;
  } kCases[] = {
      {"no/such/dir/X.C", "int f(void) {\n  g();\n}\n", "f:1"},
      {"on_disk.c", "int edited(void) {}\n", "edited:1"},
      {"A.java", "class A { void run() { } }", "A:1 run:1"},
      {"x.S", "ENTRY(start)\n", "start:1"},
      {"notes.txt", "int f(void) {}\n", ""},
      {"empty.c", "", ""},
  };
  for (const auto& c : kCases) {
    const std::string path = c.path;
    captured got = capture([&] { scan_buffer(path.c_str(), c.src, std::strlen(c.src)); });
    EXPECT_EQ(c.want, tag_names(got.out)) << c.path;
    EXPECT_EQ("", got.err) << c.path;
    EXPECT_EQ(c.path, path);  // not lower-cased
  }
  // A path too long for the reader: nothing is scanned, the run goes on.
  const std::string long_path = std::string(TOK_MAX, 'a') + ".c";
  captured none = capture([&] { scan_buffer(long_path.c_str(), "int f(void) {}\n", 15); });
  EXPECT_EQ("", none.out);
  EXPECT_EQ("", none.err);
  // The tag line shows the path as given; a NUL in the bytes is a byte.
  const std::string src("int a(void) {}\0\nint b(void) {}\n", 31);
  captured got = capture([&] { scan_buffer("Mem.c", src.data(), src.size()); });
  EXPECT_EQ(
      "a                   1 Mem.c            int a(void) {}\n"
      "b                   2 Mem.c            int b(void) {}\n",
      got.out);
}

TEST(RunLoop, UnreadableFileIsReportedAndTheRunGoesOn) {
  const std::string kSrc = "int f(void) { return 0; }\nint g(void) { return 1; }\n";
  const struct {
    const char* name;
    bool dir;       // a directory of that name instead of the file
    size_t budget;  // bytes read before a read fails
    const char* want_out;
    const char* want_err;
  } kCases[] = {
      {"D.c", true, 0, "", "vexscan: cannot read 'D.c': Is a directory\n"},
      {"plain", true, 0, "", "vexscan: cannot read 'plain': Is a directory\n"},
      {"x.c", false, 30, "f:1", "vexscan: cannot read 'x.c': Input/output error\n"},
      {"x.java", false, 0, "", "vexscan: cannot read 'x.java': Input/output error\n"},
      {"x.c", false, 1000, "f:1 g:2", ""},
      {"x.txt", false, 0, "", ""},  // no language: never read
  };
  for (const auto& c : kCases) {
    temp_dir tmp;
    option_reset opts;
    ASSERT_TRUE(langmap_parse(DEFAULT_LANGMAP));
    if (c.dir) {
      std::filesystem::create_directory(c.name);
    } else {
      write_file(c.name, kSrc);
    }
    scan_read_failed = false;
    tok_read = read_then_fail;
    read_fault_budget = c.budget;
    std::string arg = c.name;
    captured got = capture([&] { scan_file(arg.data()); });
    tok_read = ::read;
    EXPECT_EQ(c.want_out, tag_names(got.out)) << c.name << " " << c.budget;
    EXPECT_EQ(c.want_err, got.err) << c.name << " " << c.budget;
    EXPECT_EQ(*c.want_err != '\0', scan_read_failed) << c.name << " " << c.budget;
  }
  scan_read_failed = false;
}

}  // namespace
