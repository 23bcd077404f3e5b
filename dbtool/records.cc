#include "dbtool/records.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/message.h"
#include "common/str.h"
#include "common/textbuf.h"

volatile sig_atomic_t interrupted = 0;

void on_signal(int) { interrupted = 1; }

void catch_signals() {
  // Without SA_RESTART a signal also ends a read that waits on an idle input,
  // so the loader stops at once instead of at the next line.
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &sa, nullptr);
}

namespace {

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Lines read but not yet stored. They are stored in key order (input order
// among equal keys, so duplicates keep the order of the input): the btree then
// fills its pages from left to right instead of visiting a random page per
// record through a small cache, and the file holds the same records as when
// each line is stored as it comes. A batch is stored when it is large, before
// any fatal error about a later line, and when loading stops, so what reaches
// the file is always a prefix of the input.
//
// The database layer writes into a new file that replaces the database only
// when it is closed, so nothing needs syncing on the way; and -A locks and
// copies the database at its first store, which for most inputs is the end of
// the input: a reader of the same database feeding this one through a pipe
// is never kept waiting by it.
class record_batch {
 public:
  explicit record_batch(dbop_handle* h) : h_(h) {}

  void add(const char* line, size_t len, size_t keylen) {
    char* copy = room(len + 1);
    std::memcpy(copy, line, len + 1);  // with its NUL: the data as stored
    recs_.push_back({copy, static_cast<uint32_t>(keylen), static_cast<uint32_t>(recs_.size())});
    bytes_ += len + 1;
    if (bytes_ >= kMaxBytes || recs_.size() >= kMaxRecords)
      flush();
  }

  void flush() {
    std::sort(recs_.begin(), recs_.end(), [](const rec& a, const rec& b) {
      int c = std::memcmp(a.line, b.line, std::min(a.keylen, b.keylen));
      if (c != 0)
        return c < 0;
      if (a.keylen != b.keylen)
        return a.keylen < b.keylen;
      return a.seq < b.seq;
    });
    char key[DBOP_KEY_MAX + 1];
    for (const rec& r : recs_) {
      std::memcpy(key, r.line, r.keylen);
      key[r.keylen] = '\0';
      dbop_put(h_, key, r.line);
    }
    recs_.clear();
    blocks_.clear();
    used_ = 0;
    bytes_ = 0;
  }

 private:
  struct rec {
    const char* line;  // in blocks_, with its NUL
    uint32_t keylen;   // the key is the line's first keylen bytes
    uint32_t seq;      // input order within the batch
  };
  static constexpr size_t kBlock = 4u << 20;
  static constexpr size_t kMaxBytes = 160u << 20;
  static constexpr size_t kMaxRecords = 4u << 20;

  // n bytes of stable storage: lines are kept in blocks that never move.
  char* room(size_t n) {
    if (blocks_.empty() || used_ + n > block_size_) {
      block_size_ = std::max(kBlock, n);
      blocks_.emplace_back(new char[block_size_]);
      used_ = 0;
    }
    char* p = blocks_.back().get() + used_;
    used_ += n;
    return p;
  }

  dbop_handle* h_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t block_size_ = 0;
  size_t used_ = 0;
  size_t bytes_ = 0;
  std::vector<rec> recs_;
};

// Stores the lines before the offending one, then ends the run.
[[noreturn]] void refuse(record_batch& batch, const char* msg) {
  batch.flush();
  fatal("%s", msg);
}

// A read error is not the end of the input: what the input holds is not
// known, so nothing of it is stored (-C keeps the old file, -A stores
// nothing), and the run ends with the reason.
[[noreturn]] void input_failed(dbop_handle* h, int e) {
  dbop_abandon(h);
  fatal("cannot read the input. (%s)", std::strerror(e != 0 ? e : EIO));
}

}  // namespace

void load_records(dbop_handle* h, FILE* in) {
  // Large reads: the loader is bound by the btree, not by the input.
  std::setvbuf(in, nullptr, _IOFBF, 1 << 20);
  textbuf_ptr sb(textbuf_open(1024));
  record_batch batch(h);
  catch_signals();
  for (;;) {
    const char* line = textbuf_fgets(sb.get(), in, TEXTBUF_STRIPEOL);
    int read_errno = errno;
    if (interrupted)
      break;  // the line just read is not stored
    if (ferror_unlocked(in))
      input_failed(h, read_errno);
    if (line == nullptr)
      break;
    // A NUL byte ends the line as a string: what follows it is not stored.
    const char* p = line;
    if (*p == ' ') {
      if (p[1] == ' ')
        refuse(batch, "key cannot include blanks.");
      ++p;  // one leading blank belongs to the key: a hidden record
    }
    if (*p == '\0')
      refuse(batch, "data part not found.");
    while (*p != '\0' && !is_space(*p)) ++p;
    if (*p == '\0')
      refuse(batch, "data part not found.");
    size_t keylen = static_cast<size_t>(p - line);
    if (keylen > DBOP_KEY_MAX)
      refuse(batch, "primary key too long.");
    while (is_space(*p)) ++p;
    if (*p == '\0')
      refuse(batch, "data part is null.");
    if (keylen == 0) {
      // A line that begins with other white space than a blank: the store
      // refuses the empty key with its own message.
      batch.flush();
      dbop_put(h, "", line);
    }
    batch.add(line, static_cast<size_t>(p - line) + std::strlen(p), keylen);
  }
  batch.flush();
}

void search_records(dbop_handle* h, const char* key, int n) {
  if (n == 0) {
    for (const char* p = dbop_first(h, key, nullptr, 0); p != nullptr; p = dbop_next(h)) {
      std::printf("%s\n", p);
      stdout_check();  // a reader gone or a full disk: stop here
    }
  } else if (n > 0) {
    scan_by_field(h, field_action::print, key, n);
  }
}

void delete_records(dbop_handle* h, const char* key, int n) {
  catch_signals();
  if (n == 0) {
    dbop_delete(h, key);
  } else if (n > 0) {
    scan_by_field(h, field_action::remove, key, n);
  }
}

void list_records(dbop_handle* h, const char* prefix, int list_type) {
  int flags = 0;
  if (prefix != nullptr)
    flags |= DBOP_BY_PREFIX;
  if (list_type != 0)
    flags |= DBOP_KEYS_ONLY;
  for (const char* p = dbop_first(h, prefix, nullptr, flags); p != nullptr; p = dbop_next(h)) {
    if (list_type == 2) {
      std::printf("%s %s\n", p, dbop_current_data(h));
    } else {
      tabs_write_expanded(stdout, p);
    }
    stdout_check();
  }
}

void scan_by_field(dbop_handle* h, field_action action, const char* key, int n) {
  const char* b = key;
  while (is_space(*b)) ++b;
  const char* e = b + std::strlen(b);
  while (e > b && is_space(e[-1])) --e;
  std::string want(b, e);
  size_t len = want.size();

  for (const char* data = dbop_first(h, nullptr, nullptr, 0); data != nullptr;
       data = dbop_next(h)) {
    if (interrupted)
      break;
    const char* p = data;
    for (int i = 0; i < n; ++i) {
      while (*p != '\0' && !is_space(*p)) ++p;
      if (*p == '\0')
        fatal("specified key not found.");
      while (is_space(*p)) ++p;
      if (*p == '\0')
        fatal("specified key not found.");
    }
    if (std::strncmp(p, want.c_str(), len) != 0)
      continue;
    if (p[len] != '\0' && !is_space(p[len]))
      continue;
    if (action == field_action::print) {
      tabs_write_expanded(stdout, data);
      stdout_check();
    } else {
      dbop_delete(h, nullptr);
    }
  }
}
