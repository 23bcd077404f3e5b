/*
 * Tests the SQLite wrapper and the checksummed file layer beneath it. One database of 500 rows is
 * written and read back whole, then damaged in several ways, and each way must show up as a
 * damaged failure rather than wrong rows. A plain SQLite file must also read as damaged. A first
 * failure must be kept unchanged through later calls. The CRC-32C function the checksums use is
 * checked on its own.
 */
#include "vex/sql.h"

#include <gtest/gtest.h>

#include <string>

#include "testutil/testutil.h"
#include "vex/crc32c.h"

namespace {

// A database of `rows` rows of ~200 bytes, keyed by their number.
void make_rows(const std::string& path, int rows) {
  sql_db db;
  ASSERT_TRUE(db.open(path, SQL_CREATE)) << db.what();
  ASSERT_TRUE(db.exec("CREATE TABLE t(k INTEGER PRIMARY KEY, v BLOB); BEGIN;"));
  sql_stmt ins(db, "INSERT INTO t VALUES(?, ?)");
  // Row i holds 200 copies of 'a' + i % 26, so row 27 is all 'b'. The temporary string outlives
  // run() because it lasts to the end of the full expression. A failed insert is kept in db and
  // makes the COMMIT fail.
  for (int i = 0; i < rows; ++i) ins.bind(1, i).bind(2, std::string(200, 'a' + i % 26)).run();
  ASSERT_TRUE(db.exec("COMMIT;")) << db.what();
}

// Reads every row back; the failure, or "" when all were as written.
std::string read_rows(const std::string& path, int rows) {
  sql_db db;
  // The open is not checked: if it fails, step answers false and the failure is reported below.
  db.open(path, SQL_READ);
  sql_stmt st(db, "SELECT k, v FROM t ORDER BY k");
  int n = 0;
  while (st.step()) {
    if (st.i64(0) != n || st.blob(1) != std::string(200, 'a' + n % 26))
      return "row " + std::to_string(n) + " differs";
    ++n;
  }
  if (db.failed())
    return std::string(db.damaged() ? "damaged: " : "failed: ") + db.what() + " " +
           std::to_string(db.code());
  return n == rows ? "" : "rows missing";
}

TEST(Crc32c, KnownValues) {
  // The well-known CRC-32C check value for "123456789".
  EXPECT_EQ(0xe3069283u, crc32c(0, "123456789", 9));
  EXPECT_EQ(0u, crc32c(0, "", 0));
  // In pieces as in one.
  EXPECT_EQ(crc32c(0, "123456789", 9), crc32c(crc32c(0, "1234", 4), "56789", 5));
}

TEST(Sql, RoundTrip) {
  temp_dir t;
  make_rows("a.db", 500);
  EXPECT_EQ("", read_rows("a.db", 500));
}

TEST(Sql, DamageIsFoundWhenRead) {
  temp_dir t;
  make_rows("good.db", 500);
  const std::string good = read_file("good.db");
  const size_t ps = 16384;
  // 500 rows of about 200 bytes are about 100,000 bytes, over the 65,536 needed for the pages 3
  // and 4 the cases touch.
  ASSERT_GT(good.size(), 4 * ps);
  struct Case {
    const char* what;
    std::string (*damage)(std::string);
  };
  const Case kCases[] = {
      {"one bit of a leaf page",
       [](std::string b) {
         // The offset lies in page 3 (pages count from 1), so that page's checksum no longer
         // matches.
         b[2 * 16384 + 5000] ^= 4;
         return b;
       }},
      {"one bit of the header page",
       [](std::string b) {
         // Inside page 1, past its 100-byte header, so the header itself still parses.
         b[7000] ^= 1;
         return b;
       }},
      {"a zeroed page",
       [](std::string b) {
         b.replace(3 * 16384, 16384, 16384, '\0');
         return b;
       }},
      {"two pages swapped",
       [](std::string b) {
         // Each page's contents stay intact, but their checksums cover their old page numbers, so
         // both pages fail.
         std::string p = b.substr(2 * 16384, 16384);
         b.replace(2 * 16384, 16384, b.substr(3 * 16384, 16384));
         b.replace(3 * 16384, 16384, p);
         return b;
       }},
      {"cut to half", [](std::string b) { return b.substr(0, (b.size() / 16384 / 2) * 16384); }},
      {"cut at an odd size", [](std::string b) { return b.substr(0, b.size() - 8195); }},
      {"garbage",
       [](std::string b) {
         // The header no longer begins "SQLite format 3", so the very first read fails.
         for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(i * 131 + 7);
         return b;
       }},
  };
  for (const Case& c : kCases) {
    write_file("bad.db", c.damage(good));
    const std::string got = read_rows("bad.db", 500);
    EXPECT_NE("", got) << c.what << ": damage not seen";
    // Only a failure that damaged() accepts gets the "damaged" prefix; wrong or missing rows do
    // not.
    EXPECT_NE(std::string::npos, got.find("damaged")) << c.what << ": " << got;
  }
}

TEST(Sql, ForeignDatabaseIsDamage) {
  temp_dir t;
  // A plain SQLite file, without the checksums, is not one of the index's.
  sqlite3* raw = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open("plain.db", &raw));
  sqlite3_exec(raw, "CREATE TABLE t(k INTEGER PRIMARY KEY, v BLOB)", nullptr, nullptr, nullptr);
  sqlite3_close(raw);
  sql_db db;
  // A file made without the reserve fails the header check at its first read, which may come only
  // with the query.
  bool opened = db.open("plain.db", SQL_READ);
  if (opened)
    db.exec("SELECT count(*) FROM t");
  EXPECT_TRUE(db.failed());
  EXPECT_TRUE(db.damaged()) << db.what();
}

TEST(Sql, FailureIsKeptAndLaterCallsDoNothing) {
  temp_dir t;
  make_rows("a.db", 3);
  sql_db db;
  ASSERT_TRUE(db.open("a.db", SQL_WRITE));
  // The missing table gives SQLITE_ERROR, so the failure is kept but is not damage; the valid
  // insert that follows must not run or replace it.
  EXPECT_FALSE(db.exec("INSERT INTO nowhere VALUES(1)"));
  const std::string first = db.what();
  EXPECT_FALSE(db.exec("INSERT INTO t VALUES(99, 'x')"));
  EXPECT_EQ(first, db.what());
  EXPECT_FALSE(db.damaged());
}

}  // namespace
