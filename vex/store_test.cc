/*
 * Unit tests for store helpers: use-key formatting and splitting, line-list parsing, file-record
 * round trips, the upward index search, and settings round trips through a file.
 */
#include "vex/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testutil/testutil.h"

namespace {

TEST(Store, UseKeyAndParse) {
  struct Case {
    const char* name;
    long id;
    const char* key;
  };
  // The expected keys put the id after a space in base 36, so 35 is "z" and 36 is "10".
  const Case kCases[] = {{"f", 0, "f 0"}, {"f", 35, "f z"}, {"main", 36, "main 10"}};
  for (const Case& c : kCases) EXPECT_EQ(c.key, store_use_key(c.name, c.id)) << c.id;

  std::string name, id;
  ASSERT_TRUE(store_use_key_split("foo 1z", &name, &id));
  EXPECT_EQ("foo", name);
  EXPECT_EQ("1z", id);
  EXPECT_FALSE(store_use_key_split("foo", &name, &id));
  // A key with no space, or with nothing after the space, is rejected.
  EXPECT_FALSE(store_use_key_split("foo ", &name, &id));

  std::vector<int> lines;
  ASSERT_TRUE(store_lines_parse("3,12,12", &lines));
  EXPECT_EQ((std::vector<int>{3, 12, 12}), lines);
  // Rejected inputs: empty text, non-digits, a trailing comma, another separator, trailing words
  // and a negative number.
  const char* kBad[] = {"", "x", "3,", "3;4", "3 a.c", "-1"};
  for (const char* b : kBad) EXPECT_FALSE(store_lines_parse(b, &lines)) << b;
}

TEST(Store, FileRecordsRoundTrip) {
  store_file f;
  f.id = 42;
  f.sig.mtime_ns = 1;
  f.sig.ctime_ns = 2;
  f.sig.size = 3;
  f.sig.ino = 4;
  f.racy = true;
  f.defs = {{3, "main"}, {10, "helper"}};
  f.names = {"a", "b"};
  store_file g;
  ASSERT_TRUE(store_file_parse_head(store_file_head(f).c_str(), &g));
  ASSERT_TRUE(store_file_parse_body(store_file_body(f).c_str(), &g));
  EXPECT_EQ(42, g.id);
  EXPECT_TRUE(g.racy);
  EXPECT_EQ(3, g.sig.size);
  EXPECT_EQ(f.defs, g.defs);
  EXPECT_EQ(f.names, g.names);
  // A body headed "v0" or holding a "q" record is refused, and so is a head whose first field is
  // not a number.
  EXPECT_FALSE(store_file_parse_body("v0\nd 1 x", &g));
  EXPECT_FALSE(store_file_parse_body("v1\nq 1 x", &g));
  EXPECT_FALSE(store_file_parse_head("x 1 2 3 4", &g));
}

TEST(Store, FindLooksUpward) {
  temp_dir dir;
  mkdir("proj", 0755);
  mkdir("proj/.vex", 0755);
  mkdir("proj/a", 0755);
  mkdir("proj/a/b", 0755);
  // store_find checks only that a meta file exists under .vex, not what it holds.
  write_file("proj/.vex/meta", "vex-index 1\n");
  std::string root, prefix;
  ASSERT_TRUE(store_find(dir.path() + "/proj/a/b", &root, &prefix));
  EXPECT_EQ(dir.path() + "/proj", root);
  EXPECT_EQ("a/b/", prefix);
  ASSERT_TRUE(store_find(dir.path() + "/proj", &root, &prefix));
  EXPECT_EQ("", prefix);
  // Above proj no .vex is expected, so the search reaches "/" and fails.
  EXPECT_FALSE(store_find(dir.path(), &root, &prefix));
}

TEST(Store, MetaRoundTrip) {
  temp_dir dir;
  store_meta m;
  m.langmap = "c:.c";
  m.notfunction = "none";
  m.from_list = true;
  m.next_id = 17;
  store_meta_write("meta", m);
  store_meta back;
  ASSERT_TRUE(store_meta_read("meta", &back));
  EXPECT_EQ("c:.c", back.langmap);
  EXPECT_TRUE(back.from_list);
  EXPECT_EQ(17, back.next_id);
  write_file("bad", "something else\n");
  EXPECT_FALSE(store_meta_read("bad", &back));
}

}  // namespace
