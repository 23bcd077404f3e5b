/*
 * Tests the lookup against small VDEFS databases built in a temporary directory: exact-key
 * answers, repeated names, where the database is looked for, how a run ends when it cannot be
 * opened, and a hook in its place. Every test resets the lookup first and last, since the handle
 * and the answers otherwise outlive it.
 */
#include "scanner/def_lookup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common/dbop.h"
#include "testutil/testutil.h"

namespace {

// Each name becomes a key; with DBOP_DUPKEYS a name given twice, as "dup" below, is stored as two
// records.
void make_defs(const std::string& path, std::initializer_list<const char*> names) {
  std::vector<std::pair<std::string, std::string>> recs;
  for (const char* n : names) recs.emplace_back(n, std::string(n) + " 1 f.c x");
  make_db(path, recs, DBOP_DUPKEYS);
}

// Each test starts with no handle and no remembered answers.
struct fresh_lookup {
  fresh_lookup() {
    def_lookup_reset();
    unsetenv("VDEFSDBPATH");
  }
  ~fresh_lookup() {
    def_lookup_reset();
    unsetenv("VDEFSDBPATH");
  }
};

TEST(DefLookup, Answers) {
  temp_dir tmp;
  fresh_lookup fresh;
  // Only exact keys count: "Helper", "help" and "helpers" answer 0 beside "helper", and the
  // repeated names at the end come from the cache.
  make_defs("VDEFS", {"helper", "main", "dup", "dup", "x_y"});
  struct Case {
    const char* name;
    int want;
  };
  const Case kCases[] = {
      {"helper", 1}, {"Helper", 0}, {"help", 0}, {"helpers", 0}, {"dup", 1},
      {"x_y", 1},    {"printf", 0}, {"", 0},     {"helper", 1},  {"printf", 0},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.want, def_lookup(c.name)) << c.name;
  // Opened once and kept: the file may go away under a running scan.
  ASSERT_EQ(0, unlink("VDEFS"));
  EXPECT_EQ(1, def_lookup("main"));
  // A name never asked still reaches the handle opened before the unlink, so it answers 0 instead
  // of ending the run.
  EXPECT_EQ(0, def_lookup("absent"));
}

TEST(DefLookup, Directory) {
  temp_dir tmp;
  fresh_lookup fresh;
  mkdir("db", 0755);
  make_defs("db/VDEFS", {"in_db_dir"});
  make_defs("VDEFS", {"in_cwd"});
  setenv("VDEFSDBPATH", (tmp.path() + "/db/").c_str(), 1);
  EXPECT_EQ(1, def_lookup("in_db_dir"));
  EXPECT_EQ(0, def_lookup("in_cwd"));
}

TEST(DefLookup, Missing) {
  temp_dir tmp;
  fresh_lookup fresh;
  struct Case {
    const char* dir;  // null: unset
    std::string want;
  };
  const Case kCases[] = {
      {nullptr, "^vexscan: './VDEFS' not found.\n$"},
      {"/nonexistent/db", "^vexscan: '/nonexistent/db/VDEFS' not found.\n$"},
      {"notadb", "^vexscan: 'notadb/VDEFS' not found.\n$"},
  };
  mkdir("notadb", 0755);
  write_file("notadb/VDEFS", "plain text, not a btree\n");
  for (const auto& c : kCases) {
    if (c.dir)
      setenv("VDEFSDBPATH", c.dir, 1);
    // Each death test runs in a child process, so a failed open leaves the parent unopened for the
    // next case; the null case comes first, while VDEFSDBPATH is still unset.
    EXPECT_EXIT(def_lookup("x"), testing::ExitedWithCode(1), c.want) << (c.dir ? c.dir : "-");
  }
  setenv("VDEFSDBPATH", std::string(513, 'd').c_str(), 1);
  EXPECT_EXIT(def_lookup("x"), testing::ExitedWithCode(1),
              "^vexscan: path name too long. 'd+'\n\n$");
}

}  // namespace

namespace {

// The hook decides for the parsers; VDEFS is not opened.
int only_k_names(const char* name) { return name[0] == 'k' ? 1 : 0; }

TEST(DefLookup, HookAnswersForTheParsers) {
  temp_dir tmp;
  fresh_lookup fresh;
  def_lookup_hook = only_k_names;
  EXPECT_EQ(1, def_lookup("kept"));
  EXPECT_EQ(0, def_lookup("other"));
  def_lookup_hook = def_lookup_vdefs;
  EXPECT_EXIT(def_lookup("kept"), testing::ExitedWithCode(1), "'\\./VDEFS' not found\\.");
}

}  // namespace
