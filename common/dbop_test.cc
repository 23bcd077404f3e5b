#include "common/dbop.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/path.h"
#include "testutil/testutil.h"

namespace {

using record = std::pair<std::string, std::string>;

// A database "t.db" in the current directory holding `recs`, closed again.
void make_db(const std::vector<record>& recs, int flags = DBOP_DUPKEYS) {
  ::make_db("t.db", recs, flags);
}

// Every string a scan returns, joined by '|'.
std::string scan(dbop_handle* h, const char* key, int flags) {
  std::string out;
  for (const char* p = dbop_first(h, key, nullptr, flags); p != nullptr; p = dbop_next(h)) {
    if (!out.empty())
      out += '|';
    out += p;
  }
  return out;
}

// The names in `dir` (without . and ..), sorted, joined by blanks.
std::string list_dir(const char* dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir)) {
    while (struct dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
        names.push_back(e->d_name);
      }
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

std::string scan_file(const char* key, int flags) {
  dbop_ptr h(dbop_open("t.db", DBOP_READ, 0, DBOP_DUPKEYS));
  if (!h)
    return "<cannot open>";
  return scan(h.get(), key, flags);
}

TEST(Dbop, Scans) {
  temp_dir tmp;
  make_db({{"b", "b 1"},
           {"a", "a 1"},
           {"c", "c 1"},
           {"k", "k 1"},
           {"k", "k 2"},
           {"ka", "ka 1"},
           {"kb", "kb 1"},
           {"j", "j 1"},
           {"l", "l 1"},
           {" h", " h hidden"},
           {"A", "A 1"}});
  struct Case {
    const char* key;
    int flags;
    const char* want;
  };
  const Case kCases[] = {
      {nullptr, 0, "A 1|a 1|b 1|c 1|j 1|k 1|k 2|ka 1|kb 1|l 1"},
      {nullptr, DBOP_KEYS_ONLY, "A|a|b|c|j|k|ka|kb|l"},
      {"k", 0, "k 1|k 2"},
      {"k", DBOP_BY_PREFIX, "k 1|k 2|ka 1|kb 1"},
      {"k", DBOP_BY_PREFIX | DBOP_KEYS_ONLY, "k|ka|kb"},
      {"a", 0, "a 1"},
      {"d", 0, ""},   // absent, larger keys exist
      {"zz", 0, ""},  // past the last key
      {"x", DBOP_BY_PREFIX, ""},
      {" h", 0, " h hidden"},  // an exact scan finds a hidden record
      {nullptr, DBOP_BY_PREFIX, "A 1|a 1|b 1|c 1|j 1|k 1|k 2|ka 1|kb 1|l 1"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.want, scan_file(c.key, c.flags)) << (c.key ? c.key : "(null)") << " " << c.flags;
  }
}

TEST(Dbop, GetAndReplace) {
  temp_dir tmp;
  make_db({{"k", "first"}, {"k", "second"}, {"x", "x"}}, 0);  // no duplicates: replaced
  dbop_ptr h(dbop_open("t.db", DBOP_READ, 0, 0));
  ASSERT_TRUE(h);
  EXPECT_STREQ("second", dbop_get(h.get(), "k"));
  EXPECT_STREQ("second", dbop_current_data(h.get()));
  EXPECT_EQ(nullptr, dbop_get(h.get(), "K"));  // case matters
  EXPECT_EQ(nullptr, dbop_get(h.get(), "kk"));
  EXPECT_EQ("second|x", scan(h.get(), nullptr, 0));
}

TEST(Dbop, KeyLimits) {
  temp_dir tmp;
  std::string k300(300, 'x');
  make_db({{k300, "d"}});
  EXPECT_EQ("d", scan_file(k300.c_str(), 0));
  struct Case {
    std::string key;
    const char* want;
  };
  const Case kCases[] = {
      {std::string(301, 'x'), "^vextest: primary key too long.\n$"},
      {"", "^vextest: primary key size == 0.\n$"},
  };
  for (const auto& c : kCases) {
    EXPECT_EXIT(
        {
          dbop_handle* h = dbop_open("t.db", DBOP_MODIFY, 0, DBOP_DUPKEYS);
          dbop_put(h, c.key.c_str(), "d");
        },
        testing::ExitedWithCode(1), c.want)
        << c.key.size();
  }
  EXPECT_EXIT(
      {
        dbop_handle* h = dbop_open("t.db", DBOP_READ, 0, 0);
        dbop_first(h, std::string(301, 'x').c_str(), nullptr, DBOP_BY_PREFIX);
      },
      testing::ExitedWithCode(1), "^vextest: primary key too long.\n$");
  // The refused puts above ran in child processes; the file is intact.
  EXPECT_EQ("d", scan_file(nullptr, 0));
}

TEST(Dbop, Delete) {
  temp_dir tmp;
  struct Case {
    const char* key;  // null: delete at the cursor while scanning
    const char* at;   // with a null key: delete the record with this data
    const char* want;
  };
  const Case kCases[] = {
      {"k", nullptr, "a 1|m 1"},           {"absent", nullptr, "a 1|k 1|k 2|k 3|m 1"},
      {nullptr, "k 2", "a 1|k 1|k 3|m 1"}, {nullptr, "a 1", "k 1|k 2|k 3|m 1"},
      {nullptr, "m 1", "a 1|k 1|k 2|k 3"},
  };
  for (const auto& c : kCases) {
    make_db({{"k", "k 1"}, {"a", "a 1"}, {"k", "k 2"}, {"m", "m 1"}, {"k", "k 3"}});
    dbop_ptr h(dbop_open("t.db", DBOP_MODIFY, 0, DBOP_DUPKEYS));
    ASSERT_TRUE(h);
    std::string seen;  // the scan goes on after the deleted record
    if (c.key != nullptr) {
      dbop_delete(h.get(), c.key);
    } else {
      for (const char* p = dbop_first(h.get(), nullptr, nullptr, 0); p; p = dbop_next(h.get())) {
        seen += std::string(p) + "|";
        if (std::string(p) == c.at)
          dbop_delete(h.get(), nullptr);
      }
      EXPECT_EQ("a 1|k 1|k 2|k 3|m 1|", seen) << c.at;
    }
    h.reset();
    EXPECT_EQ(c.want, scan_file(nullptr, 0)) << (c.key ? c.key : c.at);
  }
}

TEST(Dbop, FilesOnDisk) {
  temp_dir tmp;
  make_db({{"old", "old"}});
  make_db({{"new", "new"}});  // create over an existing file replaces it
  EXPECT_EQ("new", scan_file(nullptr, 0));
  struct stat st;
  ASSERT_EQ(0, stat("t.db", &st));
  EXPECT_EQ(0644u, st.st_mode & 07777u);

  // A new database is written under another name and renamed in when closed;
  // a discarded one never appears.
  dbop_handle* h = dbop_open("new.db", DBOP_CREATE, 0644, DBOP_DUPKEYS);
  ASSERT_NE(h, nullptr);
  dbop_put(h, "a", "a");
  EXPECT_FALSE(file_test("e", "new.db"));
  dbop_close(h);
  EXPECT_TRUE(file_test("f", "new.db"));
  h = dbop_open("gone.db", DBOP_CREATE, 0644, DBOP_DISCARD);
  ASSERT_NE(h, nullptr);
  dbop_put(h, "a", "a");
  dbop_close(h);
  EXPECT_FALSE(file_test("e", "gone.db"));
  EXPECT_EQ("new.db t.db", list_dir("."));  // no temporary file is left

  // Opened read-only or for modification, the permission bits stay.
  ASSERT_EQ(0, chmod("t.db", 0640));
  dbop_close(dbop_open("t.db", DBOP_MODIFY, 0644, 0));
  ASSERT_EQ(0, stat("t.db", &st));
  EXPECT_EQ(0640u, st.st_mode & 07777u);
}

// A writer changes a copy that it renames in (a new inode under the name);
// with DBOP_OWN_FILE it changes the file itself, and a reader sees the
// records all the same.
TEST(Dbop, ModifyInPlaceOrByCopy) {
  temp_dir tmp;
  struct Case {
    int flags;
    bool same_inode;
  };
  const Case kCases[] = {{DBOP_DUPKEYS, false}, {DBOP_DUPKEYS | DBOP_OWN_FILE, true}};
  for (const Case& c : kCases) {
    make_db({{"a", "a 1"}});
    struct stat before, after;
    ASSERT_EQ(0, stat("t.db", &before));
    dbop_handle* h = dbop_open("t.db", DBOP_MODIFY, 0644, c.flags);
    ASSERT_NE(h, nullptr);
    dbop_put(h, "b", "b 2");
    dbop_close(h);
    ASSERT_EQ(0, stat("t.db", &after));
    EXPECT_EQ(c.same_inode, before.st_ino == after.st_ino) << c.flags;
    EXPECT_EQ("a 1|b 2", scan_file(nullptr, 0)) << c.flags;
    EXPECT_EQ("t.db", list_dir(".")) << c.flags;  // no copy left beside it
  }
}

TEST(Dbop, OpenFailures) {
  temp_dir tmp;
  write_file("text", "not a database\n");
  mkdir("dir", 0755);
  struct Case {
    const char* path;
    int mode;
  };
  const Case kCases[] = {
      {"missing", DBOP_READ}, {"missing", DBOP_MODIFY}, {"text", DBOP_READ},
      {"dir", DBOP_READ},     {"dir", DBOP_CREATE},     {"no/such/dir/x", DBOP_CREATE},
  };
  for (const auto& c : kCases) {
    captured out =
        capture([&] { EXPECT_EQ(nullptr, dbop_open(c.path, c.mode, 0644, 0)) << c.path; });
    EXPECT_EQ("", out.err) << c.path;  // a failed open prints nothing
  }
  EXPECT_EQ("not a database\n", read_file("text"));
  EXPECT_FALSE(file_test("e", "missing"));
  std::string long_path(513, 'p');
  EXPECT_EXIT(dbop_open(long_path.c_str(), DBOP_CREATE, 0644, 0), testing::ExitedWithCode(1),
              "^vextest: buffer overflow");
  EXPECT_FALSE(file_test("e", long_path.c_str()));
}

// A writer that ends through exit (a fatal error) without closing: the exit
// handler writes back and closes, so the records are there and the mode is set.
TEST(Dbop, ExitClosesWriters) {
  temp_dir tmp;
  make_db({{"before", "before"}});
  EXPECT_EXIT(
      {
        dbop_handle* h = dbop_open("t.db", DBOP_MODIFY, 0, DBOP_DUPKEYS);
        for (int i = 0; i < 5000; ++i) {
          std::string k = "k" + std::to_string(i);
          dbop_put(h, k.c_str(), k.c_str());
        }
        std::exit(1);
      },
      testing::ExitedWithCode(1), "");
  EXPECT_EXIT(
      {
        dbop_handle* h = dbop_open("n.db", DBOP_CREATE, 0644, DBOP_DUPKEYS);
        dbop_put(h, "a", "a");
        dbop_put(h, "", "a");
      },
      testing::ExitedWithCode(1), "primary key size == 0");
  dbop_ptr h(dbop_open("t.db", DBOP_READ, 0, DBOP_DUPKEYS));
  ASSERT_TRUE(h);
  EXPECT_STREQ("before", dbop_get(h.get(), "before"));
  EXPECT_STREQ("k4999", dbop_get(h.get(), "k4999"));
  EXPECT_EQ(5001u, [&] {
    size_t n = 0;
    for (const char* p = dbop_first(h.get(), nullptr, nullptr, 0); p; p = dbop_next(h.get())) ++n;
    return n;
  }());
  dbop_ptr n(dbop_open("n.db", DBOP_READ, 0, DBOP_DUPKEYS));
  ASSERT_TRUE(n);
  EXPECT_EQ("a", scan(n.get(), nullptr, 0));
  struct stat st;
  ASSERT_EQ(0, stat("n.db", &st));
  EXPECT_EQ(0644u, st.st_mode & 07777u);
}

// dbop_abandon forgets every change, whether the handle is then closed or
// the program ends: -C leaves the old file, -A and -D the old records.
TEST(Dbop, AbandonKeepsTheOldFile) {
  temp_dir tmp;
  for (int mode : {DBOP_CREATE, DBOP_MODIFY}) {
    for (bool exits : {false, true}) {
      make_db({{"before", "before"}});
      const std::string old = read_file("t.db");
      EXPECT_EXIT(
          {
            dbop_handle* h = dbop_open("t.db", mode, 0644, DBOP_DUPKEYS);
            for (int i = 0; i < 20000; ++i) {
              std::string k = "k" + std::to_string(i);
              dbop_put(h, k.c_str(), k.c_str());
            }
            dbop_delete(h, "before");
            dbop_abandon(h);
            if (!exits)
              dbop_close(h);
            std::exit(1);
          },
          testing::ExitedWithCode(1), "");
      EXPECT_EQ(old, read_file("t.db")) << mode << exits;
      EXPECT_EQ("t.db", list_dir(".")) << mode << exits;
    }
  }
}

// A reader holds no lock on its file (a writer of the same database, or one
// waiting for the lock, never waits for it), and reads the records of the
// file it opened to the end, whatever a writer renames in meanwhile.
TEST(Dbop, ReaderTakesNoLock) {
  temp_dir tmp;
  make_db({{"a", "a 1"}, {"b", "b 2"}, {"c", "c 3"}});
  dbop_ptr r(dbop_open("t.db", DBOP_READ, 0, DBOP_DUPKEYS));
  ASSERT_TRUE(r);
  EXPECT_STREQ("a 1", dbop_first(r.get(), nullptr, nullptr, 0));
  int fd = open("t.db", O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(0, flock(fd, LOCK_EX | LOCK_NB));  // another open file: would conflict
  close(fd);
  dbop_handle* w = dbop_open("t.db", DBOP_MODIFY, 0644, DBOP_DUPKEYS);
  ASSERT_NE(w, nullptr);
  dbop_delete(w, "b");
  dbop_put(w, "d", "d 4");
  dbop_close(w);
  EXPECT_STREQ("b 2", dbop_next(r.get()));
  EXPECT_STREQ("c 3", dbop_next(r.get()));
  EXPECT_EQ(nullptr, dbop_next(r.get()));
  EXPECT_EQ("a 1|c 3|d 4", scan_file(nullptr, 0));
}

// A reader checks the pages the library reads, not the whole file: a lookup
// away from a damaged page answers, and one that reads it ends the run.
TEST(Dbop, ReaderChecksThePagesItReads) {
  temp_dir tmp;
  std::vector<record> recs;
  for (int i = 0; i < 5000; ++i) {
    char k[16];
    std::snprintf(k, sizeof k, "key%05d", i);
    recs.push_back({k, std::string(k) + " some data"});
  }
  make_db(recs);
  std::string b = read_file("t.db");
  size_t at = b.rfind("key04999");
  ASSERT_NE(std::string::npos, at);
  b[at / 4096 * 4096 + 25] = 42;  // the page type of the last key's leaf
  write_file("t.db", b);
  dbop_ptr h(dbop_open("t.db", DBOP_READ, 0, DBOP_DUPKEYS));
  ASSERT_TRUE(h);
  EXPECT_STREQ("key00000 some data", dbop_get(h.get(), "key00000"));
  EXPECT_EXIT(dbop_get(h.get(), "key04999"), testing::ExitedWithCode(1),
              "^vextest: 't.db' is damaged.\n$");
  EXPECT_EXIT(scan(h.get(), nullptr, 0), testing::ExitedWithCode(1),
              "^vextest: 't.db' is damaged.\n$");
}

// Files may grow to `bytes`; a write past that fails with EFBIG.
void limit_file_size(rlim_t bytes) {
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit lim = {bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &lim);
}

// Beyond a file-size limit (SIGXFSZ ignored) a writer names the reason, from
// its own copy and from the library's writes alike; the old file stays.
TEST(Dbop, WriteBeyondTheFileSizeLimit) {
  temp_dir tmp;
  make_db({{"a", "a"}});
  const std::string old = read_file("t.db");
  for (int mode : {DBOP_CREATE, DBOP_MODIFY}) {
    EXPECT_EXIT(
        {
          limit_file_size(64 << 10);
          dbop_handle* h = dbop_open("t.db", mode, 0644, DBOP_DUPKEYS);
          for (int i = 0; i < 20000; ++i) {
            std::string k = "k" + std::to_string(i);
            dbop_put(h, k.c_str(), (k + std::string(100, 'x')).c_str());
          }
          dbop_close(h);
          std::exit(0);
        },
        testing::ExitedWithCode(1), "^vextest: cannot write to database. \\(File too large\\)\n$")
        << mode;
    EXPECT_EQ(old, read_file("t.db")) << mode;
    EXPECT_EQ("t.db", list_dir(".")) << mode;
  }
}

TEST(Dbop, Filter) {
  temp_dir tmp;
  make_db({{"foo", "foo 1"}, {"bar", "bar 1"}, {"fob", "fob 1"}, {"fox", "fox 1"}, {" fo", " fo"}});
  regex_t re;
  ASSERT_EQ(0, regcomp(&re, "^fo[ox]", REG_EXTENDED | REG_NOSUB));
  dbop_ptr h(dbop_open("t.db", DBOP_READ, 0, DBOP_DUPKEYS));
  std::string out;
  for (const char* p = dbop_first(h.get(), nullptr, &re, 0); p; p = dbop_next(h.get()))
    out += p + std::string("|");
  EXPECT_EQ("foo 1|fox 1|", out);
  out.clear();
  for (const char* p = dbop_first(h.get(), "fo", &re, DBOP_BY_PREFIX); p; p = dbop_next(h.get()))
    out += p + std::string("|");
  EXPECT_EQ("foo 1|fox 1|", out);
  regfree(&re);
}

}  // namespace
