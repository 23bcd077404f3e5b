#include "dbtool/records.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testutil/testutil.h"

namespace {

// Loads `input` into a new database "t.db" and closes it.
void load(const std::string& input) {
  FILE* in = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
  ASSERT_NE(in, nullptr);
  dbop_handle* h = dbop_open("t.db", DBOP_CREATE, 0644, DBOP_DUPKEYS);
  ASSERT_NE(h, nullptr);
  load_records(h, in);
  dbop_close(h);
  std::fclose(in);
}

// Every record of t.db, hidden ones included, as "key=data" joined by '|'.
std::string records() {
  dbop_ptr h(dbop_open("t.db", DBOP_READ, 0, DBOP_DUPKEYS));
  if (!h)
    return "<cannot open>";
  std::string out;
  // Hidden keys sort before every printable key: scan them by prefix first.
  for (const char* prefix : {" ", ""}) {
    for (const char* p = dbop_first(h.get(), prefix, nullptr, DBOP_BY_PREFIX | DBOP_KEYS_ONLY);
         p != nullptr; p = dbop_next(h.get())) {
      if (*prefix == '\0' && *p == ' ')
        continue;
      std::string key = p;
      dbop_ptr r(dbop_open("t.db", DBOP_READ, 0, DBOP_DUPKEYS));
      for (const char* d = dbop_first(r.get(), key.c_str(), nullptr, 0); d;
           d = dbop_next(r.get())) {
        out += (out.empty() ? "" : "|") + key + "=" + d;
      }
    }
    if (*prefix == '\0')
      break;
  }
  return out;
}

TEST(Records, Load) {
  temp_dir tmp;
  struct Case {
    std::string input;
    std::string want;
  };
  const std::string k300(300, 'k');
  const Case kCases[] = {
      {"xyz 2\nabc 1\n", "abc=abc 1|xyz=xyz 2"},
      {"abc 1\r\nabc\t2\n", "abc=abc 1|abc=abc\t2"},  // CR LF stripped; duplicates in order
      {" abc 1\n", " abc= abc 1"},                    // one leading blank: hidden key
      {"k  \t data  \n", "k=k  \t data  "},
      {"last line", "last=last line"},  // no final newline
      {"", ""},
      {std::string("ab c\0 zz\nx y\n", 13), "ab=ab c|x=x y"},  // a NUL ends the line
      {"\xff\x80 \xfe\n", "\xff\x80=\xff\x80 \xfe"},
      {k300 + " d\n", k300 + "=" + k300 + " d"},
  };
  for (const auto& c : kCases) {
    load(c.input);
    EXPECT_EQ(c.want, records()) << c.input;
  }
}

// A bad line ends the run before it is stored; the lines before it are in the
// file, which the exit handler of the database layer closes.
TEST(Records, BadLines) {
  temp_dir tmp;
  struct Case {
    std::string line;
    const char* message;
  };
  const Case kCases[] = {
      {"  abc 1\n", "key cannot include blanks."},
      {"abc\n", "data part not found."},
      {"\n", "data part not found."},
      {" \n", "data part not found."},
      {"abc   \t\n", "data part is null."},
      {std::string(301, 'k') + " d\n", "primary key too long."},
      {"\tabc 1\n", "primary key size == 0."},
  };
  for (const auto& c : kCases) {
    std::string input = "good 1\nmore 2\n" + c.line + "after 3\n";
    EXPECT_EXIT(load(input), testing::ExitedWithCode(1),
                "^vexdb: " + std::string(c.message) + "\n$")
        << c.line;
    EXPECT_EQ("good=good 1|more=more 2", records()) << c.line;
  }
}

TEST(Records, ScanByField) {
  temp_dir tmp;
  load("abc 1 x\nabd 10 y\nabe 1\tz\n hid 1 w\n");
  struct Case {
    field_action action;
    const char* key;
    int n;
    const char* out;
    const char* left;
  };
  const Case kCases[] = {
      {field_action::print, "1", 1, "abc 1 x\nabe 1   z\n", nullptr},
      {field_action::print, " 1 ", 1, "abc 1 x\nabe 1   z\n", nullptr},  // key trimmed
      {field_action::print, "1 x", 1, "abc 1 x\n", nullptr},             // inner blank spans fields
      {field_action::print, "y", 2, "abd 10 y\n", nullptr},
      {field_action::remove, "1", 1, "", " hid= hid 1 w|abd=abd 10 y"},
  };
  for (const auto& c : kCases) {
    captured got = capture([&] {
      dbop_ptr h(dbop_open("t.db", DBOP_MODIFY, 0, DBOP_DUPKEYS));
      scan_by_field(h.get(), c.action, c.key, c.n);
    });
    EXPECT_EQ(c.out, got.out) << c.key;
    if (c.left) {
      EXPECT_EQ(c.left, records()) << c.key;
    }
  }
  EXPECT_EXIT(
      {
        dbop_ptr h(dbop_open("t.db", DBOP_READ, 0, DBOP_DUPKEYS));
        scan_by_field(h.get(), field_action::print, "y", 3);
      },
      testing::ExitedWithCode(1), "^vexdb: specified key not found.\n$");
}

// The names in the current directory but . and .., sorted, joined by blanks.
std::string files_here() {
  std::vector<std::string> names;
  if (DIR* d = opendir(".")) {
    while (struct dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.push_back(e->d_name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

// A stream that yields `text` and then fails with EIO, as a failing disk or
// producer does: the bytes before the failure come through first.
FILE* failing_stream(const std::string& text) {
  struct state {
    std::string text;
    size_t at = 0;
  };
  cookie_io_functions_t io{};
  io.read = [](void* c, char* buf, size_t n) -> ssize_t {
    auto* st = static_cast<state*>(c);
    if (st->at == st->text.size()) {
      errno = EIO;
      return -1;
    }
    n = std::min(n, st->text.size() - st->at);
    std::memcpy(buf, st->text.data() + st->at, n);
    st->at += n;
    return static_cast<ssize_t>(n);
  };
  return fopencookie(new state{text, 0}, "r", io);
}

// A read error on the input ends -C and -A with its reason and nothing
// stored: -C keeps the old database, -A adds nothing of the lines before the
// error (dbop_abandon; Dbop.AbandonKeepsTheOldFile covers stored batches).
TEST(Records, ReadErrorStoresNothing) {
  temp_dir tmp;
  load("old 1\n");
  const std::string before = records();
  struct Case {
    const char* what;
    int mode;
    std::string text;
  };
  const Case kCases[] = {
      {"-C, error at once", DBOP_CREATE, ""},
      {"-C, error in a line", DBOP_CREATE, "a 1\nb 2\nc"},
      {"-A, error in a line", DBOP_MODIFY, "a 1\nb 2\nc"},
  };
  for (const auto& c : kCases) {
    EXPECT_EXIT(
        {
          dbop_handle* h = dbop_open("t.db", c.mode, 0644, DBOP_DUPKEYS);
          if (h == nullptr)
            std::exit(3);
          load_records(h, failing_stream(c.text));
          std::exit(0);
        },
        testing::ExitedWithCode(1), "^vexdb: cannot read the input. \\(Input/output error\\)\n$")
        << c.what;
    EXPECT_EQ(before, records()) << c.what;
    EXPECT_EQ("t.db", files_here()) << c.what;  // no new file left beside it
  }
}

}  // namespace
