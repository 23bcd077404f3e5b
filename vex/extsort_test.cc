/*
 * Checks the external sort against std::stable_sort on random records. It also checks that runs
 * are removed and the sort is reusable after draining, and that runs from two sorts merge in list
 * order among equal keys. Cut, missing or unwritable runs must fail.
 */
#include "vex/extsort.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "testutil/testutil.h"

namespace {

using recs = std::vector<std::pair<std::string, std::string>>;

recs drain(extsort& s) {
  recs out;
  EXPECT_TRUE(s.each([&](std::string_view k, std::string_view v) { out.emplace_back(k, v); }));
  return out;
}

// Random records with many equal keys; the expected order is a stable sort.
recs random_records(int n, unsigned seed) {
  // Fifty keys repeat often, and some carry a NUL and a tail to exercise byte comparison. Each
  // value starts with its index, so any reordering among equal keys shows.
  std::mt19937 rng(seed);
  recs r;
  for (int i = 0; i < n; ++i) {
    std::string k = "k" + std::to_string(rng() % 50);
    if (rng() % 7 == 0)
      k += std::string(1, '\0') + "tail";  // keys are bytes, NULs included
    r.emplace_back(k, "v" + std::to_string(i) + std::string(rng() % 300, 'x'));
  }
  return r;
}

recs stable_sorted(recs r) {
  std::stable_sort(r.begin(), r.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return r;
}

TEST(Extsort, InMemoryAndWithRunsGiveTheSameStableOrder) {
  temp_dir t;
  const recs in = random_records(20000, 7);
  const recs want = stable_sorted(in);
  // A limit of 0 never writes a run. Limits of 1 and 100000 are both under one 4 MiB block, so
  // either writes a run only when a second block is needed.
  for (size_t limit : {size_t{0}, size_t{1}, size_t{100000}}) {
    extsort s(t.path() + "/run", limit);
    for (const auto& [k, v] : in) ASSERT_TRUE(s.add(k, v));
    EXPECT_EQ(in.size(), s.size());
    EXPECT_EQ(want, drain(s)) << "limit " << limit;
    EXPECT_EQ(0u, s.size());
  }
}

TEST(Extsort, RunsAreRemovedAndSortIsReusable) {
  temp_dir t;
  {
    extsort s(t.path() + "/run", 1);
    for (const auto& [k, v] : random_records(3000, 1)) s.add(k, v);
    drain(s);
    s.add("b", "2");
    s.add("a", "1");
    EXPECT_EQ((recs{{"a", "1"}, {"b", "2"}}), drain(s));
  }
  // Nothing is left in the directory.
  DIR* d = opendir(t.path().c_str());
  ASSERT_NE(nullptr, d);
  int entries = 0;
  while (dirent* e = readdir(d)) entries += e->d_name[0] != '.';
  closedir(d);
  EXPECT_EQ(0, entries);
}

TEST(Extsort, MergesRunsOfOtherSortsInGivenOrderAmongEquals) {
  temp_dir t;
  extsort a(t.path() + "/a", 0), b(t.path() + "/b", 0);
  a.add("x", "a1");
  a.add("z", "a2");
  b.add("x", "b1");
  b.add("y", "b2");
  ASSERT_TRUE(a.write_run("run.a"));
  ASSERT_TRUE(b.write_run("run.b"));
  recs got;
  ASSERT_TRUE(extsort_merge(
      {"run.a", "run.b"}, [&](std::string_view k, std::string_view v) { got.emplace_back(k, v); }));
  EXPECT_EQ((recs{{"x", "a1"}, {"x", "b1"}, {"y", "b2"}, {"z", "a2"}}), got);
}

TEST(Extsort, BrokenRunIsAFailure) {
  temp_dir t;
  extsort a(t.path() + "/a", 0);
  a.add("key", std::string(100, 'v'));
  ASSERT_TRUE(a.write_run("run"));
  std::string bytes = read_file("run");
  // Dropping the last ten bytes leaves the value short of its stated length, which the reader
  // refuses.
  write_file("cut", bytes.substr(0, bytes.size() - 10));
  auto none = [](std::string_view, std::string_view) {};
  EXPECT_FALSE(extsort_merge({"cut"}, none));
  EXPECT_FALSE(extsort_merge({"missing"}, none));
}

TEST(Extsort, UnwritableRunFailsTheSort) {
  temp_dir t;
  extsort s(t.path() + "/no/such/dir/run", 1);
  bool ok = true;
  // Each record takes 16 + 1000 + 5000 bytes, so 697 of them fill the first 4 MiB block. The 698th
  // needs a new block, the limit of 1 is passed, and the spill into a missing directory fails with
  // ENOENT.
  for (int i = 0; i < 2000 && ok; ++i) ok = s.add(std::string(1000, 'k'), std::string(5000, 'v'));
  EXPECT_FALSE(ok);
  EXPECT_TRUE(s.failed());
  EXPECT_EQ(ENOENT, errno);
}

}  // namespace
