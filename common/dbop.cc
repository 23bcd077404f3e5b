// The only file that speaks to Berkeley DB, through its 1.85 btree interface.
// Every key and data item crosses the interface as the string and its NUL;
// records read back are checked to end in NUL before they are used as strings,
// since a foreign or damaged file may hold records without one.
#include "common/dbop.h"

#include <db_185.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/message.h"
#include "common/path.h"
#include "common/str.h"

struct dbop_handle {
  int open_flags = 0;
  int scan_flags = 0;
  const char* last_data = nullptr;
  const regex_t* filter = nullptr;
  DB* db = nullptr;
  char path[513] = "";
  char scan_key[DBOP_KEY_MAX + 1] = "";
  int scan_keylen = 0;
  char prev_key[DBOP_KEY_MAX + 1] = "";
  int mode_bits = 0;
  bool writable = false;
  dbop_handle* next_writer = nullptr;  // the chain walked by the exit handler

  // Closes what is still open without the checks of dbop_close: used for
  // handles whose owner never closed them (the program is exiting).
  ~dbop_handle();
};

namespace {

// Handles open for writing, newest first. A fatal error anywhere exits through
// exit(), whose handler below writes back and closes each of them, so that the
// records stored before the error are in a file that a reader can open.
dbop_handle* writers = nullptr;
bool exit_handler_set = false;

void unlink_writer(dbop_handle* h) {
  for (dbop_handle** p = &writers; *p != nullptr; p = &(*p)->next_writer) {
    if (*p == h) {
      *p = h->next_writer;
      return;
    }
  }
}

// Registered with atexit on the first writable open. Must not call exit or
// fatal: it runs inside exit.
void close_writers_at_exit() {
  while (writers != nullptr) {
    dbop_handle* h = writers;
    writers = h->next_writer;
    delete h;
  }
}

// A record read from the file is usable as a C string only when it ends in NUL
// within its length.
bool ends_in_nul(const DBT& d) {
  return d.data != nullptr && d.size > 0 && static_cast<const char*>(d.data)[d.size - 1] == '\0';
}

DBT make_dbt(const char* s, size_t len) {
  DBT d;
  d.data = const_cast<char*>(s);
  d.size = len;
  return d;
}

const char* key_of(const DBT& k) { return static_cast<const char*>(k.data); }

bool matches_filter(const dbop_handle* h, const DBT& k) {
  return h->filter == nullptr || regexec(h->filter, key_of(k), 0, nullptr, 0) == 0;
}

// The record's key begins with the scan's key or prefix (prefix scan) or equals
// the key (exact scan), over scan_keylen bytes.
bool in_scan(const dbop_handle* h, const DBT& k) {
  size_t n = static_cast<size_t>(h->scan_keylen);
  if (h->scan_flags & DBOP_BY_PREFIX) return k.size >= n && std::memcmp(k.data, h->scan_key, n) == 0;
  return k.size == n && std::memcmp(k.data, h->scan_key, n) == 0;
}

// While alive, standard error (descriptor 2) goes to /dev/null. The library
// writes its own diagnostics there when an open fails (for instance on a file
// that is not a database); a failed open is reported by the caller alone.
class quiet_stderr {
 public:
  quiet_stderr() {
    std::fflush(stderr);
    saved_ = dup(2);
    int null_fd = open("/dev/null", O_WRONLY);
    if (saved_ >= 0 && null_fd >= 0) dup2(null_fd, 2);
    if (null_fd >= 0) close(null_fd);
  }
  ~quiet_stderr() {
    if (saved_ < 0) return;
    dup2(saved_, 2);
    close(saved_);
  }
  quiet_stderr(const quiet_stderr&) = delete;
  quiet_stderr& operator=(const quiet_stderr&) = delete;

 private:
  int saved_;
};

}  // namespace

dbop_handle::~dbop_handle() {
  if (db != nullptr) db->close(db);
  db = nullptr;
  if (open_flags & DBOP_DISCARD) {
    unlink(path);
  } else if (mode_bits != 0) {
    chmod(path, static_cast<mode_t>(mode_bits));
  }
}

dbop_handle* dbop_open(const char* path, int mode, int perm, int flags) {
  int oflags;
  switch (mode) {
    case DBOP_CREATE:
      oflags = O_RDWR | O_CREAT | O_TRUNC;
      break;
    case DBOP_MODIFY:
      oflags = O_RDWR;
      break;
    default:
      oflags = O_RDONLY;
      break;
  }
  // The path is copied first: a path too long for the handle ends the run
  // before anything on disk has been removed or created.
  auto* h = new dbop_handle;
  strlimcpy(h->path, path, sizeof h->path);

  BTREEINFO info;
  std::memset(&info, 0, sizeof info);
  if (flags & DBOP_DUPKEYS) info.flags |= R_DUP;
  info.cachesize = 500000;

  if (mode == DBOP_CREATE && file_test("f", path)) unlink(path);
  {
    quiet_stderr quiet;
    h->db = dbopen(path, oflags, 0600, DB_BTREE, &info);
    // The library refuses R_DUP for a file made without duplicates. A reader
    // does not care whether keys may repeat, so it takes the file as it is.
    if (h->db == nullptr && mode == DBOP_READ && (info.flags & R_DUP)) {
      info.flags &= ~R_DUP;
      h->db = dbopen(path, oflags, 0600, DB_BTREE, &info);
    }
  }
  if (h->db == nullptr) {
    delete h;
    return nullptr;
  }
  h->open_flags = flags;
  h->mode_bits = mode == DBOP_CREATE ? perm : 0;
  if (mode != DBOP_READ) {
    h->writable = true;
    h->next_writer = writers;
    writers = h;
    if (!exit_handler_set) {
      std::atexit(close_writers_at_exit);
      exit_handler_set = true;
    }
  }
  return h;
}

const char* dbop_get(dbop_handle* h, const char* key) {
  DBT k = make_dbt(key, std::strlen(key) + 1);
  DBT d;
  int r = h->db->get(h->db, &k, &d, 0);
  if (r == 1) return nullptr;
  if (r != 0 || !ends_in_nul(d)) fatal("cannot read from database.");
  h->last_data = static_cast<const char*>(d.data);
  return h->last_data;
}

void dbop_put(dbop_handle* h, const char* key, const char* data) {
  size_t keylen = std::strlen(key);
  if (keylen == 0) fatal("primary key size == 0.");
  if (keylen > DBOP_KEY_MAX) fatal("primary key too long.");
  DBT k = make_dbt(key, keylen + 1);
  DBT d = make_dbt(data, std::strlen(data) + 1);
  if (h->db->put(h->db, &k, &d, 0) != 0) fatal("cannot write to database.");
}

void dbop_delete(dbop_handle* h, const char* key) {
  int r;
  if (key != nullptr) {
    DBT k = make_dbt(key, std::strlen(key) + 1);
    r = h->db->del(h->db, &k, 0);
  } else {
    DBT unused = make_dbt("", 0);
    r = h->db->del(h->db, &unused, R_CURSOR);
  }
  if (r == -1) fatal("cannot delete record.");
}

const char* dbop_first(dbop_handle* h, const char* key, const regex_t* filter, int flags) {
  h->filter = filter;
  if (key == nullptr) flags &= ~DBOP_BY_PREFIX;
  // in_scan reads the flags of this scan.
  h->scan_flags = flags;
  DBT k, d;
  int r;
  if (key != nullptr) {
    size_t len = std::strlen(key);
    if (len > DBOP_KEY_MAX) fatal("primary key too long.");
    std::memcpy(h->scan_key, key, len + 1);
    h->scan_keylen = static_cast<int>((flags & DBOP_BY_PREFIX) ? len : len + 1);
    k = make_dbt(h->scan_key, static_cast<size_t>(h->scan_keylen));
    for (r = h->db->seq(h->db, &k, &d, R_CURSOR); r == 0; r = h->db->seq(h->db, &k, &d, R_NEXT)) {
      if (!ends_in_nul(k) || !ends_in_nul(d)) fatal("dbop_first failed.");
      if (!in_scan(h, k)) return nullptr;
      if (matches_filter(h, k)) break;
    }
  } else {
    h->scan_key[0] = '\0';
    h->scan_keylen = 0;
    for (r = h->db->seq(h->db, &k, &d, R_FIRST); r == 0; r = h->db->seq(h->db, &k, &d, R_NEXT)) {
      if (!ends_in_nul(k) || !ends_in_nul(d)) fatal("dbop_first failed.");
      if (key_of(k)[0] != ' ' && matches_filter(h, k)) break;
    }
  }
  if (r == 1) return nullptr;
  if (r != 0) fatal("dbop_first failed.");
  h->last_data = static_cast<const char*>(d.data);
  if (flags & DBOP_KEYS_ONLY) {
    strlimcpy(h->prev_key, key_of(k), sizeof h->prev_key);
    return key_of(k);
  }
  return h->last_data;
}

const char* dbop_next(dbop_handle* h) {
  DBT k, d;
  for (;;) {
    int r = h->db->seq(h->db, &k, &d, R_NEXT);
    if (r == 1) return nullptr;
    if (r != 0) fatal("dbop_next failed.");
    if (d.data == nullptr) {
      std::fprintf(stderr, "%s: dbop: assertion failed: dat.data != NULL\n", cmd_name);
      close_writers_at_exit();
      std::abort();
    }
    if (!ends_in_nul(k) || !ends_in_nul(d)) fatal("dbop_next failed.");
    const char* key = key_of(k);
    const char* data = static_cast<const char*>(d.data);
    if ((h->scan_flags & DBOP_KEYS_ONLY) && key[0] == ' ') continue;
    if (data[0] == ' ') continue;
    if (h->scan_flags & DBOP_KEYS_ONLY) {
      if (std::strcmp(key, h->prev_key) == 0) continue;
      if (std::strlen(key) > DBOP_KEY_MAX) fatal("primary key too long.");
      std::strcpy(h->prev_key, key);
    }
    h->last_data = data;
    if (h->scan_keylen != 0 && !in_scan(h, k)) return nullptr;
    if (!matches_filter(h, k)) continue;
    return (h->scan_flags & DBOP_KEYS_ONLY) ? key : data;
  }
}

const char* dbop_current_data(dbop_handle* h) { return h->last_data; }

void dbop_sync(dbop_handle* h) {
  if (h->db->sync(h->db, 0) != 0) fatal("cannot write to database.");
}

void dbop_close(dbop_handle* h) {
  if (h == nullptr) return;
  if (h->writable) unlink_writer(h);
  h->db->close(h->db);
  h->db = nullptr;
  if (h->open_flags & DBOP_DISCARD) {
    unlink(h->path);
  } else if (h->mode_bits != 0) {
    int failed = chmod(h->path, static_cast<mode_t>(h->mode_bits));
    h->mode_bits = 0;
    if (failed < 0) {
      delete h;
      fatal("cannot change file mode.");
    }
  }
  h->open_flags &= ~DBOP_DISCARD;  // done above; the destructor only frees
  delete h;
}
