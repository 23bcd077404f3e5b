#include "vex/vdefs.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/dbop.h"
#include "testutil/testutil.h"

namespace {

// A run as a build worker writes it: keys "NAME\0" and the record's place,
// values the tag lines.
std::string place(int part, int seq) {
  std::string k(1, '\0');
  for (int v : {part, seq}) {
    for (int s = 24; s >= 0; s -= 8) k.push_back(static_cast<char>(v >> s));
  }
  return k;
}

TEST(Vdefs, RunsMergedIntoOneDatabaseInKeyOrder) {
  // Enough records for many of the writer's batches, names spread over
  // three runs, some defined in several of them: every record comes back,
  // each name's in the order of the runs.
  temp_dir tmp;
  std::vector<std::pair<std::string, std::string>> want;
  std::vector<std::string> runs;
  std::vector<std::vector<std::pair<std::string, std::string>>> per_run(3);
  for (int i = 0; i < 15000; ++i) {
    const std::string name = "name" + std::to_string(i / 2);
    const int part = i % 3;
    per_run[part].emplace_back(name + place(part, i), "line of " + std::to_string(i));
  }
  for (int part = 0; part < 3; ++part) {
    const std::string path = "run." + std::to_string(part);
    extsort sort(path + ".tmp", 0);
    for (const auto& [k, v] : per_run[part]) ASSERT_TRUE(sort.add(k, v));
    ASSERT_TRUE(sort.write_run(path));
    runs.push_back(path);
  }
  ASSERT_TRUE(extsort_merge(runs, [&](std::string_view k, std::string_view v) {
    want.emplace_back(std::string(k.substr(0, k.find('\0'))), std::string(v));
  }));
  ASSERT_TRUE(vdefs_write_runs("VDEFS", runs));
  std::vector<std::string> got;
  dbop_ptr db(dbop_open("VDEFS", DBOP_READ, 0, DBOP_DUPKEYS));
  ASSERT_TRUE(db);
  for (const char* d = dbop_first(db.get(), nullptr, nullptr, 0); d != nullptr;
       d = dbop_next(db.get()))
    got.emplace_back(d);
  ASSERT_EQ(want.size(), got.size());
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(want[i].second, got[i]) << i;
  // Each key holds its records: one lookup of a name defined twice.
  const std::string name = "name1234";
  std::vector<std::string> of_name;
  for (const char* d = dbop_first(db.get(), name.c_str(), nullptr, 0); d != nullptr;
       d = dbop_next(db.get()))
    of_name.emplace_back(d);
  std::vector<std::string> want_name;
  for (const auto& [k, v] : want) {
    if (k == name)
      want_name.push_back(v);
  }
  EXPECT_EQ(2u, want_name.size());
  EXPECT_EQ(want_name, of_name);
}

}  // namespace
