#include "vex/part.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "testutil/testutil.h"

namespace {

using entry_key = std::pair<std::string, int64_t>;  // name, chunk
using model = std::map<entry_key, std::string>;

// Names alike as a generated header's macros, some the prefix of others,
// one with a byte above 0x7f.
std::vector<std::string> sample_names() {
  std::vector<std::string> names = {"a",
                                    "ab",
                                    "abc",
                                    "b",
                                    "\xff\xff",
                                    "\xff\xff"
                                    "a"};
  for (int i = 0; i < 400; ++i)
    names.push_back("mmDCP" + std::to_string(i % 7) + "_GRPH_CONTROL__FIELD_" + std::to_string(i));
  return names;
}

// Data of a few bytes, or now and then larger than a block.
std::string sample_data(std::mt19937& rng) {
  const size_t n = rng() % 50 == 0 ? 3000 : 1 + rng() % 40;
  std::string d(n, '\0');
  for (char& c : d) c = static_cast<char>(rng());
  return d;
}

// Every entry of `name` (or with that prefix) as the reader gives them.
model read_entries(part_reader& r, const char* table, const std::string& name, bool prefix) {
  model out;
  entry_key last;
  bool ordered = true;
  EXPECT_TRUE(
      r.postings(table, name, prefix, [&](std::string_view n, int64_t c, std::string_view d) {
        const entry_key k(std::string(n), c);
        ordered = ordered && (out.empty() || last < k);
        last = k;
        out.emplace(k, std::string(d));
      }));
  EXPECT_TRUE(ordered) << "entries out of order for '" << name << "'";
  return out;
}

// What the model holds for `name` (or with that prefix).
model expected(const model& m, const std::string& name, bool prefix) {
  model out;
  for (const auto& [k, d] : m) {
    if (prefix ? k.first.compare(0, name.size(), name) == 0 : k.first == name)
      out.emplace(k, d);
  }
  return out;
}

// Checks the reader against the model: each name alone, a few prefixes,
// and everything.
void check_against(part_reader& r, const char* table, const model& m) {
  for (const std::string& n : sample_names()) {
    EXPECT_EQ(expected(m, n, false), read_entries(r, table, n, false)) << n;
  }
  for (const std::string p :
       {"", "a", "ab", "mmDCP3", "mmDCP3_GRPH_CONTROL__FIELD_1", "\xff", "zz", "mmDCP9"}) {
    EXPECT_EQ(expected(m, p, true), read_entries(r, table, p, true)) << "prefix " << p;
  }
}

struct part_db {
  temp_dir dir;
  sql_db db;
  part_db() {
    EXPECT_TRUE(db.open(dir.path() + "/part.db", SQL_CREATE)) << db.what();
    EXPECT_TRUE(part_create(db, "main")) << db.what();
  }
  int64_t rows(const char* table) {
    sql_stmt st(db, (std::string("SELECT count(*) FROM ") + table).c_str());
    EXPECT_TRUE(st.step());
    const int64_t n = st.i64(0);
    st.reset();
    return n;
  }
};

// A model of entries in key order, several chunks to some names.
model built_model(std::mt19937& rng) {
  model m;
  for (const std::string& n : sample_names()) {
    const int chunks = 1 + static_cast<int>(rng() % 3);
    for (int c = 0; c < chunks; ++c) m[{n, c * 3 + static_cast<int>(rng() % 3)}] = sample_data(rng);
  }
  return m;
}

TEST(Part, BuiltEntriesReadBackByNameAndPrefix) {
  std::mt19937 rng(7);
  part_db p;
  const model m = built_model(rng);
  {
    part_writer w(p.db, "main");
    ASSERT_TRUE(p.db.exec("BEGIN"));
    for (const auto& [k, d] : m) ASSERT_TRUE(w.add_posting("post", k.first, k.second, d));
    ASSERT_TRUE(w.add_posting("incl", "x.h", 0, "i"));
    ASSERT_TRUE(w.finish()) << p.db.what();
    ASSERT_TRUE(p.db.exec("COMMIT"));
  }
  // Blocks, not a row per entry, and the tables kept apart.
  EXPECT_GT(p.rows("post"), 10);
  EXPECT_LT(p.rows("post"), static_cast<int64_t>(m.size()) / 4);
  part_reader r(p.db, "main");
  check_against(r, "post", m);
  EXPECT_EQ((model{{{"x.h", 0}, "i"}}), read_entries(r, "incl", "x.h", false));
  EXPECT_TRUE(read_entries(r, "incl", "a", true).empty());
  EXPECT_FALSE(r.damaged());
}

TEST(Part, ChangedEntriesMatchAModel) {
  std::mt19937 rng(11);
  part_db p;
  model m = built_model(rng);
  {
    part_writer w(p.db, "main");
    ASSERT_TRUE(p.db.exec("BEGIN"));
    for (const auto& [k, d] : m) ASSERT_TRUE(w.add_posting("post", k.first, k.second, d));
    ASSERT_TRUE(w.finish());
    ASSERT_TRUE(p.db.exec("COMMIT"));
  }
  const std::vector<std::string> names = sample_names();
  part_writer w(p.db, "main");
  part_reader r(p.db, "main");
  for (int round = 0; round < 8; ++round) {
    ASSERT_TRUE(p.db.exec("BEGIN"));
    // Changes in no particular order: new entries (before the first one,
    // between, after the last), replaced ones, removed ones, and entries
    // read back before the blocks are written.
    for (int i = 0; i < 300; ++i) {
      const entry_key k(names[rng() % names.size()], static_cast<int64_t>(rng() % 12));
      std::string got;
      ASSERT_TRUE(w.get_posting("post", k.first, k.second, &got));
      auto it = m.find(k);
      ASSERT_EQ(it == m.end() ? "" : it->second, got) << k.first << " " << k.second;
      const std::string d = rng() % 3 == 0 ? std::string() : sample_data(rng);
      ASSERT_TRUE(w.put_posting("post", k.first, k.second, d));
      if (d.empty())
        m.erase(k);
      else
        m[k] = d;
    }
    // An entry before every other one, in a round of its own.
    if (round == 3) {
      ASSERT_TRUE(w.put_posting("post", "", 0, "first"));
      m[{"", 0}] = "first";
    }
    ASSERT_TRUE(w.finish()) << p.db.what();
    ASSERT_TRUE(p.db.exec("COMMIT"));
    check_against(r, "post", m);
    EXPECT_EQ(expected(m, "", true), read_entries(r, "post", "", true));
  }
  // Everything removed leaves no row behind.
  for (const auto& [k, d] : m) ASSERT_TRUE(w.put_posting("post", k.first, k.second, ""));
  ASSERT_TRUE(w.finish());
  EXPECT_EQ(0, p.rows("post"));
  ASSERT_TRUE(w.put_posting("post", "again", 1, "x"));
  ASSERT_TRUE(w.finish());
  EXPECT_EQ((model{{{"again", 1}, "x"}}), read_entries(r, "post", "", true));
}

TEST(Part, DamagedBlocksAreRefused) {
  // A key without its chunk, entries out of order, data cut short: each
  // is damage, reported as such and not as a failure of the database.
  std::string out_of_order;
  codec_put_str(&out_of_order, "d");  // the first entry's data
  codec_put(&out_of_order, 0);        // shares nothing with "b"...
  codec_put_str(&out_of_order, "a");  // ...and comes before it
  codec_put(&out_of_order, 0);
  codec_put_str(&out_of_order, "d");
  const std::pair<std::string, std::string> cases[] = {
      {"b",
       "\x01"
       "d"},
      {part_key("b", 0), out_of_order},
      {part_key("b", 0),
       "\x05"
       "d"},
  };
  for (const auto& [key, data] : cases) {
    part_db p;
    sql_stmt put(p.db, "INSERT INTO post VALUES(?, ?)");
    ASSERT_TRUE(put.bind(1, key).bind(2, data).run());
    part_reader r(p.db, "main");
    EXPECT_FALSE(r.postings("post", "b", false, [](auto, auto, auto) {}));
    EXPECT_TRUE(r.damaged());
    part_writer w(p.db, "main");
    std::string got;
    EXPECT_FALSE(w.get_posting("post", "b", 0, &got));
    EXPECT_TRUE(w.damaged());
    EXPECT_FALSE(p.db.failed());
  }
}

}  // namespace
