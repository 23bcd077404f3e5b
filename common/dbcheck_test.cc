#include "common/dbcheck.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/dbop.h"
#include "testutil/testutil.h"

namespace {

constexpr size_t kPage = 4096;  // the library's choice on these file systems

constexpr int kKeys = 80000;  // enough for internal pages that split: chained ones

// A database with internal pages, overflow items and off-page duplicates.
std::string make_db() {
  dbop_handle* h = dbop_open("t.db", DBOP_CREATE, 0644, DBOP_DUPKEYS);
  char key[32];
  for (int i = 0; i < kKeys; ++i) {
    std::snprintf(key, sizeof key, "key%05d", i);
    dbop_put(h, key, (std::string(key) + " data").c_str());
  }
  dbop_put(h, "long", ("long " + std::string(9000, 'x')).c_str());
  for (int i = 0; i < 2000; ++i) dbop_put(h, "dup", ("dup " + std::to_string(i)).c_str());
  dbop_close(h);
  return read_file("t.db");
}

uint32_t u32(const std::string& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
void put32(std::string& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
uint16_t u16(const std::string& b, size_t at) {
  uint16_t v;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}
void put16(std::string& b, size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }

// The first page of `type` (3 internal, 5 leaf, 7 overflow), or 0.
size_t page_of(const std::string& b, int type, size_t after = 0) {
  for (size_t p = after + 1; (p + 1) * kPage <= b.size(); ++p) {
    if (b[p * kPage + 25] == type)
      return p;
  }
  return 0;
}

bool passes(const std::string& bytes) {
  write_file("d.db", bytes);
  int fd = open("d.db", O_RDONLY);
  bool ok = dbcheck_btree(fd);
  close(fd);
  return ok;
}

// Reads every page of d.db a reader may meet: a whole scan, a lookup of each
// key, the duplicates and the long record. Ends the run when one is damaged;
// else the records of the whole scan, or -1 when it is no database.
int read_everything() {
  dbop_ptr h(dbop_open("d.db", DBOP_READ, 0, DBOP_DUPKEYS));
  if (!h)
    return -1;
  int n = 0;
  for (const char* p = dbop_first(h.get(), nullptr, nullptr, 0); p; p = dbop_next(h.get())) ++n;
  char key[32];
  for (int i = 0; i < kKeys; ++i) {
    std::snprintf(key, sizeof key, "key%05d", i);
    dbop_get(h.get(), key);
  }
  for (const char* p = dbop_first(h.get(), "dup", nullptr, 0); p; p = dbop_next(h.get())) {
  }
  dbop_get(h.get(), "long");
  return n;
}

struct damage_case {
  const char* what;
  std::function<void(std::string&)> damage;
  bool want;  // passes
};

// Each damage, and whether the file still passes.
std::vector<damage_case> damage_cases() {
  return {
      {"undamaged", [](std::string&) {}, true},
      {"two leaf pages swapped",
       [](std::string& b) {
         size_t x = page_of(b, 5), y = page_of(b, 5, x);
         std::string px = b.substr(x * kPage, kPage);
         b.replace(x * kPage, kPage, b.substr(y * kPage, kPage));
         b.replace(y * kPage, kPage, px);
       },
       false},
      {"truncated", [](std::string& b) { b.resize(b.size() - 100); }, false},
      {"a whole page missing", [](std::string& b) { b.resize(b.size() - kPage); }, false},
      {"item offset past the page",
       [](std::string& b) { put16(b, page_of(b, 5) * kPage + 26, kPage - 1); }, false},
      {"item below the free-space mark",
       [](std::string& b) {
         size_t p = page_of(b, 5) * kPage;
         put16(b, p + 26, u16(b, p + 22) - 4);
       },
       false},
      {"item length past the page",
       [](std::string& b) {
         size_t p = page_of(b, 5) * kPage;
         put16(b, p + u16(b, p + 26), 5000);
       },
       false},
      {"item ending past the page once rounded up to 4 bytes",
       [](std::string& b) {
         size_t p = page_of(b, 5) * kPage;
         put16(b, p + 26, kPage - 3);
         put16(b, p + kPage - 3, 0);
         b[p + kPage - 1] = 1;
       },
       false},
      {"child pointing at its own page",
       [](std::string& b) {
         size_t p = page_of(b, 3);
         put32(b, p * kPage + u16(b, p * kPage + 26) + 4, static_cast<uint32_t>(p));
       },
       false},
      {"child one level too high (the root)",
       [](std::string& b) {
         size_t p = page_of(b, 3);
         size_t q = page_of(b, 3, p);
         if (q == 0)
           q = p;
         put32(b, q * kPage + u16(b, q * kPage + 26) + 4, u32(b, 88));
       },
       false},
      {"leaf chain in a circle",
       [](std::string& b) {
         size_t x = page_of(b, 5), y = page_of(b, 5, x);
         put32(b, y * kPage + 16, static_cast<uint32_t>(x));
         put32(b, x * kPage + 16, static_cast<uint32_t>(y));
       },
       false},
      {"overflow chain too short",
       [](std::string& b) {
         size_t p = page_of(b, 7);
         put32(b, p * kPage + 16, 0);
       },
       false},
      {"unknown page type", [](std::string& b) { b[page_of(b, 5) * kPage + 25] = 42; }, false},
      {"page number beyond the file",
       [](std::string& b) { put32(b, page_of(b, 5) * kPage + 12, 1u << 30); }, false},
      {"not a database at all", [](std::string& b) { b = "hello\n"; }, true},
      {"meta page cut short", [](std::string& b) { b.resize(100); }, false},
  };
}

// The writers' check of the whole file at once.
TEST(Dbcheck, DamagedPages) {
  temp_dir tmp;
  const std::string orig = make_db();
  ASSERT_EQ(kPage, u32(orig, 20)) << "page size";
  // The fixture has internal pages that name a next page of their level,
  // which is no leaf chain to follow.
  bool chained_internal = false;
  for (size_t p = page_of(orig, 3); p != 0; p = page_of(orig, 3, p)) {
    chained_internal = chained_internal || u32(orig, p * kPage + 16) != 0;
  }
  ASSERT_TRUE(chained_internal);
  for (const auto& c : damage_cases()) {
    std::string b = orig;
    c.damage(b);
    EXPECT_EQ(c.want, passes(b)) << c.what;
  }
}

// The readers' check of each page when the library reads it: the same damage
// is found, by the pages that lead to the damaged one or by the damaged page
// itself, before the library uses it.
TEST(Dbcheck, DamagedPagesFoundWhenRead) {
  temp_dir tmp;
  const std::string orig = make_db();
  for (const auto& c : damage_cases()) {
    std::string b = orig;
    c.damage(b);
    write_file("d.db", b);
    if (c.want) {
      EXPECT_EQ(b == orig ? kKeys + 2001 : -1, read_everything()) << c.what;
    } else {
      EXPECT_EXIT(read_everything(), testing::ExitedWithCode(1), "^vextest: 'd.db' is damaged.\n$")
          << c.what;
    }
  }
}

}  // namespace
