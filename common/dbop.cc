// The only file that speaks to Berkeley DB, through its 1.85 btree interface.
// Every key and data item crosses the interface as the string and its NUL;
// records read back are checked to end in NUL before they are used as strings,
// since a foreign or damaged file may hold records without one.
//
// Files: a reader holds a shared lock on the database for as long as its
// handle is open. A writer never changes the database in place (common/
// dbfile.h): -C builds a new file beside it and takes the exclusive lock only
// to rename it in; -A and -D take the exclusive lock when they first need the
// old records, copy the file, change the copy and rename it in when closed.
// So the old file stays whole whatever happens to the writer, and a reader
// piped into a writer of the same database never waits on it while the writer
// is still reading its input.
#include "common/dbop.h"

#include <db_185.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/dbcheck.h"
#include "common/dbfile.h"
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

  int mode = DBOP_READ;
  BTREEINFO info{};
  int lock_fd = -1;      // the database file, locked: shared (reader), exclusive (writer)
  int temp_fd = -1;      // the new file of a writer, from its creation to the rename
  std::string target;    // the file a writer replaces: the path, or its symlink's target
  std::string temp;      // the new file's name; empty once renamed or removed
  bool begun = false;    // a writer's new file exists and `db` is open on it
  bool changed = false;  // a record was stored or deleted
  bool failed = false;   // the library failed or the file proved damaged: never renamed in
  dbop_handle* next_writer = nullptr;  // the chain walked by the exit handler

  // The running scan: the last key seen, and how many steps it may still take
  // before it must have met a loop in a damaged file.
  std::string scan_prev;
  bool scan_has_prev = false;
  size_t scan_steps_left = 0;

  char damaged_msg[600] = "";  // "<cmd>: '<path>' is damaged.\n", for the fault handler
};

namespace {

// Handles open for writing, newest first. A fatal error anywhere exits through
// exit(), whose handler below finishes each of them: the records stored before
// the error are renamed in, unless the library failed.
dbop_handle* writers = nullptr;
bool exit_handler_set = false;

// The handle whose library call is running, for the fault handler.
dbop_handle* volatile in_library = nullptr;
struct sigaction saved_fault_action[2];

// Where the library's own messages go while it runs: it writes them to the
// stream `stderr` (a failed open, a full disk, a damaged page, many lines
// each), and the caller reports in one line of its own.
FILE* quiet_stream() {
  static FILE* null_stream = std::fopen("/dev/null", "w");
  return null_stream != nullptr ? null_stream : stderr;
}

// Brackets every call into the library: its messages are silenced and a fault
// inside it (the library trusts its pages; a damaged file can send it astray)
// ends the program as a damaged database instead of a crash.
class library_call {
 public:
  explicit library_call(dbop_handle* h) : saved_(stderr) {
    stderr = quiet_stream();
    in_library = h;
  }
  ~library_call() {
    in_library = nullptr;
    stderr = saved_;
  }
  library_call(const library_call&) = delete;
  library_call& operator=(const library_call&) = delete;

 private:
  FILE* saved_;
};

void remove_temp(dbop_handle* h) {
  if (h->temp.empty())
    return;
  unlink(h->temp.c_str());
  h->temp.clear();
}

// SIGSEGV or SIGBUS. Inside a library call: the file is damaged; say so, remove
// the new files of the writers (the old databases were never touched) and end
// with status 1. Anywhere else: the fault is the program's own, and the action
// that was in place before takes it when the instruction runs again.
void on_fault(int sig, siginfo_t* info, void*) {
  dbop_handle* h = in_library;
  if (h == nullptr) {
    sigaction(sig, &saved_fault_action[sig == SIGBUS ? 1 : 0], nullptr);
    if (info == nullptr || info->si_code <= 0)
      raise(sig);  // sent, not a fault
    return;
  }
  ssize_t unused = write(2, h->damaged_msg, std::strlen(h->damaged_msg));
  (void)unused;
  for (dbop_handle* w = writers; w != nullptr; w = w->next_writer) {
    if (!w->temp.empty())
      unlink(w->temp.c_str());
  }
  _exit(1);
}

void catch_faults() {
  static bool done = false;
  if (done)
    return;
  done = true;
  // Its own stack: the fault may be a stack overflow in a looping descent.
  static char stack[1 << 16];
  stack_t ss{};
  ss.ss_sp = stack;
  ss.ss_size = sizeof stack;
  sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sa.sa_sigaction = on_fault;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGSEGV, &sa, &saved_fault_action[0]);
  sigaction(SIGBUS, &sa, &saved_fault_action[1]);
}

void unlink_writer(dbop_handle* h) {
  for (dbop_handle** p = &writers; *p != nullptr; p = &(*p)->next_writer) {
    if (*p == h) {
      *p = h->next_writer;
      return;
    }
  }
}

// The name under which the library opens the file behind `fd`: that very
// file, so that it cannot be swapped for another (a FIFO, say) after it was
// checked and locked.
std::string fd_path(int fd, const char* path) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "/proc/self/fd/%d", fd);
  return access(buf, F_OK) == 0 ? buf : path;
}

DB* open_library(dbop_handle* h, const char* name, int oflags) {
  library_call call(h);
  return dbopen(name, oflags, 0600, DB_BTREE, &h->info);
}

// The reason a write failed: the library may turn a full disk into a plain
// I/O error, so a file system without room says so itself.
int write_errno(const dbop_handle* h, int e) {
  struct statvfs fs;
  if (e != ENOSPC && h->temp_fd >= 0 && fstatvfs(h->temp_fd, &fs) == 0 &&
      fs.f_bavail * fs.f_frsize < (64u << 10)) {
    return ENOSPC;
  }
  return e;
}

// Ends the run on a library failure. The new file of a writer is not renamed
// in: it is removed at exit and the old database stays as it was. A failed
// write says why (a full disk, say), from the library's errno.
[[noreturn]] void library_failed(dbop_handle* h, const char* msg) {
  int e = errno;
  h->failed = true;
  bool writing = std::strcmp(msg, "cannot write to database.") == 0;
  if (writing)
    e = write_errno(h, e);
  if (writing && e != 0 && e != EINVAL)
    fatal("%s (%s)", msg, std::strerror(e));
  fatal("%s", msg);
}

// Ends the run when the file behind `fd` is a damaged btree, before the
// library reads a page of it.
void check_pages(dbop_handle* h, int fd) {
  if ((h->open_flags & DBOP_OWN_FILE) || dbcheck_btree(fd))
    return;
  h->failed = true;
  fatal("'%s' is damaged.", h->path);
}

// For -A and -D: locks the database exclusively (waiting for its readers and
// other writers) and keeps the lock until the handle is done.
void lock_for_writing(dbop_handle* h) {
  if (h->lock_fd >= 0)
    return;
  h->lock_fd = dbfile_open_locked(h->path, O_RDWR, LOCK_EX);
  if (h->lock_fd < 0)
    library_failed(h, "cannot write to database.");
  check_pages(h, h->lock_fd);
}

// For -A and -D: the new file, a copy of the locked database, open in `db`.
void begin_writing(dbop_handle* h) {
  if (h->begun)
    return;
  lock_for_writing(h);
  if (h->open_flags & DBOP_OWN_FILE) {
    // In place: the caller's own record covers a crash from here on.
    std::string name = fd_path(h->lock_fd, h->path);
    h->db = open_library(h, name.c_str(), O_RDWR);
    if (h->db == nullptr)
      library_failed(h, "cannot write to database.");
    h->begun = true;
    return;
  }
  h->target = dbfile_target(h->path);
  errno = 0;
  h->temp_fd = dbfile_make_temp(h->target, &h->temp);
  if (h->temp_fd < 0) {
    h->temp.clear();
    library_failed(h, "cannot write to database.");
  }
  if (!dbfile_copy(h->lock_fd, h->temp_fd))
    library_failed(h, "cannot write to database.");
  dbfile_copy_attrs(h->lock_fd, h->temp_fd);
  h->db = open_library(h, h->temp.c_str(), O_RDWR);
  if (h->db == nullptr)
    library_failed(h, "cannot write to database.");
  h->begun = true;
}

// Closes the library handle of a writer and renames its new file in, or
// removes it (discarded, failed, or nothing changed). 0 on success, else the
// errno of the step that failed, the old database being left as it was.
int finish_writer(dbop_handle* h) {
  int err = 0;
  if (h->db != nullptr) {
    // After a failure the close only frees: its result is already reported.
    bool reported = h->failed;
    library_call call(h);
    errno = 0;
    if (h->db->close(h->db) != 0 && !reported) {
      err = write_errno(h, errno != 0 ? errno : EIO);
      h->failed = true;
    }
    h->db = nullptr;
  }
  if ((h->open_flags & DBOP_DISCARD) && h->mode == DBOP_MODIFY)
    unlink(h->path);
  if (h->mode == DBOP_MODIFY && (h->open_flags & DBOP_OWN_FILE)) {
    // Changed in place: written back by the close, made durable here.
    if (h->begun && h->changed && !h->failed && err == 0 && fsync(h->lock_fd) != 0)
      err = write_errno(h, errno != 0 ? errno : EIO);
    if (h->lock_fd >= 0)
      close(h->lock_fd);
    h->lock_fd = -1;
    return err;
  }
  bool keep = h->begun && !h->failed && !(h->open_flags & DBOP_DISCARD) &&
              (h->changed || h->mode == DBOP_CREATE);
  if (keep && h->mode_bits != 0 && fchmod(h->temp_fd, static_cast<mode_t>(h->mode_bits)) != 0) {
    err = -1;  // reported as the mode that could not be set
    keep = false;
  }
  if (keep) {
    // -C locks the file it replaces only now, so that it waits for the
    // readers and writers of the old database, never while it loads.
    if (h->mode == DBOP_CREATE && h->lock_fd < 0) {
      h->lock_fd = dbfile_open_locked(h->target.c_str(), O_RDONLY, LOCK_EX);
    }
    if (dbfile_commit(h->temp_fd, h->temp, h->target)) {
      h->temp.clear();
      dbfile_clean_stale(h->target);
    } else {
      err = write_errno(h, errno != 0 ? errno : EIO);
    }
  }
  remove_temp(h);
  if (h->temp_fd >= 0)
    close(h->temp_fd);
  if (h->lock_fd >= 0)
    close(h->lock_fd);
  h->temp_fd = h->lock_fd = -1;
  return err;
}

// Registered with atexit on the first writable open. Must not call exit or
// fatal: it runs inside exit.
void close_writers_at_exit() {
  while (writers != nullptr) {
    dbop_handle* h = writers;
    writers = h->next_writer;
    int err = finish_writer(h);
    if (err != 0) {
      std::fprintf(stderr, "%s: cannot write to database. (%s)\n", cmd_name,
                   std::strerror(err > 0 ? err : EIO));
      std::fflush(stderr);
      _exit(1);
    }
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
  if (h->scan_flags & DBOP_BY_PREFIX)
    return k.size >= n && std::memcmp(k.data, h->scan_key, n) == 0;
  return k.size == n && std::memcmp(k.data, h->scan_key, n) == 0;
}

// A new scan may take at most one step per 4 bytes of the file: a record
// takes more room than that in any page. More steps, or a key smaller than
// the one before it, mean the pages of a damaged file lead in a circle.
void start_scan(dbop_handle* h) {
  struct stat st;
  int fd = h->temp_fd >= 0 ? h->temp_fd : h->lock_fd;
  size_t size = fd >= 0 && fstat(fd, &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
  h->scan_steps_left = size / 4 + 1024;
  h->scan_has_prev = false;
}

// False when the scan cannot be going forward: the library's order is the
// bytes compared as unsigned, then the shorter key first.
bool scan_step_ok(dbop_handle* h, const DBT& k) {
  if (h->scan_steps_left == 0)
    return false;
  --h->scan_steps_left;
  const char* p = static_cast<const char*>(k.data);
  if (h->scan_has_prev) {
    size_t n = std::min(h->scan_prev.size(), k.size);
    int c = n == 0 ? 0 : std::memcmp(h->scan_prev.data(), p, n);
    if (c > 0 || (c == 0 && h->scan_prev.size() > k.size))
      return false;
    if (c == 0 && h->scan_prev.size() == k.size)
      return true;  // the same key again
  }
  h->scan_prev.assign(p == nullptr ? "" : p, p == nullptr ? 0 : k.size);
  h->scan_has_prev = true;
  return true;
}

// One cursor step of a scan, checked: a library error or a scan going round
// in circles ends the run with `msg`.
int seq_checked(dbop_handle* h, DBT* k, DBT* d, unsigned flags, const char* msg) {
  int r;
  {
    library_call call(h);
    errno = 0;
    r = h->db->seq(h->db, k, d, flags);
  }
  if (r == 0 && !scan_step_ok(h, *k)) {
    errno = 0;
    library_failed(h, msg);
  }
  if (r != 0 && r != 1)
    library_failed(h, msg);
  return r;
}

// Puts a writer on the list that the exit handler finishes.
void add_writer(dbop_handle* h) {
  h->next_writer = writers;
  writers = h;
  if (!exit_handler_set) {
    std::atexit(close_writers_at_exit);
    exit_handler_set = true;
  }
}

}  // namespace

dbop_handle* dbop_open(const char* path, int mode, int perm, int flags) {
  // The path is copied first: a path too long for the handle ends the run
  // before anything on disk has been removed or created.
  auto* h = new dbop_handle;
  strlimcpy(h->path, path, sizeof h->path);
  std::snprintf(h->damaged_msg, sizeof h->damaged_msg, "%s: '%s' is damaged.\n", cmd_name, path);
  catch_faults();

  h->open_flags = flags;  // read by the page check below
  if (flags & DBOP_DUPKEYS)
    h->info.flags |= R_DUP;
  h->info.cachesize = 500000;
  h->mode = mode == DBOP_CREATE || mode == DBOP_MODIFY ? mode : DBOP_READ;

  switch (h->mode) {
  case DBOP_READ: {
    h->lock_fd = dbfile_open_locked(path, O_RDONLY, LOCK_SH);
    if (h->lock_fd < 0)
      break;
    check_pages(h, h->lock_fd);
    std::string name = fd_path(h->lock_fd, path);
    h->db = open_library(h, name.c_str(), O_RDONLY);
    // The library refuses R_DUP for a file made without duplicates. A reader
    // does not care whether keys may repeat, so it takes the file as it is.
    if (h->db == nullptr && (h->info.flags & R_DUP)) {
      h->info.flags &= ~R_DUP;
      h->db = open_library(h, name.c_str(), O_RDONLY);
    }
    break;
  }
  case DBOP_MODIFY: {
    // The file must be a database we may write. It is locked and copied
    // only when a command first needs its records (begin_writing).
    int fd = dbfile_open_regular(path, O_RDWR);
    if (fd < 0)
      break;
    check_pages(h, fd);
    std::string name = fd_path(fd, path);
    if (DB* probe = open_library(h, name.c_str(), O_RDONLY)) {
      library_call call(h);
      probe->close(probe);
      h->begun = false;
      h->db = nullptr;
      close(fd);
      add_writer(h);
      return h;
    }
    close(fd);
    break;
  }
  default: {
    // Anything but a regular file at the path is not replaced.
    struct stat st;
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode))
      break;
    h->target = path;
    h->temp_fd = dbfile_make_temp(h->target, &h->temp);
    if (h->temp_fd < 0) {
      h->temp.clear();
      break;
    }
    h->db = open_library(h, h->temp.c_str(), O_RDWR | O_CREAT);
    if (h->db == nullptr) {
      remove_temp(h);
      close(h->temp_fd);
      h->temp_fd = -1;
    }
    h->begun = true;
    break;
  }
  }
  if (h->db == nullptr) {
    if (h->lock_fd >= 0)
      close(h->lock_fd);
    delete h;
    return nullptr;
  }
  h->mode_bits = h->mode == DBOP_CREATE ? perm : 0;
  if (h->mode != DBOP_READ)
    add_writer(h);
  return h;
}

const char* dbop_get(dbop_handle* h, const char* key) {
  if (h->mode == DBOP_MODIFY)
    begin_writing(h);
  DBT k = make_dbt(key, std::strlen(key) + 1);
  DBT d;
  int r;
  {
    library_call call(h);
    errno = 0;
    r = h->db->get(h->db, &k, &d, 0);
  }
  if (r == 1)
    return nullptr;
  if (r != 0 || !ends_in_nul(d))
    library_failed(h, "cannot read from database.");
  h->last_data = static_cast<const char*>(d.data);
  return h->last_data;
}

void dbop_put(dbop_handle* h, const char* key, const char* data) {
  size_t keylen = std::strlen(key);
  if (keylen == 0)
    fatal("primary key size == 0.");
  if (keylen > DBOP_KEY_MAX)
    fatal("primary key too long.");
  if (h->mode == DBOP_MODIFY)
    begin_writing(h);
  DBT k = make_dbt(key, keylen + 1);
  DBT d = make_dbt(data, std::strlen(data) + 1);
  int r;
  {
    library_call call(h);
    errno = 0;
    r = h->db->put(h->db, &k, &d, 0);
  }
  if (r != 0)
    library_failed(h, "cannot write to database.");
  h->changed = true;
}

void dbop_delete(dbop_handle* h, const char* key) {
  if (h->mode == DBOP_MODIFY && !h->begun && key != nullptr) {
    // A key that is not there changes nothing: look in the locked database
    // before copying it.
    lock_for_writing(h);
    std::string name = fd_path(h->lock_fd, h->path);
    if (DB* probe = open_library(h, name.c_str(), O_RDONLY)) {
      DBT k = make_dbt(key, std::strlen(key) + 1);
      DBT d;
      library_call call(h);
      int r = probe->get(probe, &k, &d, 0);
      probe->close(probe);
      if (r == 1)
        return;
    }
  }
  if (h->mode == DBOP_MODIFY)
    begin_writing(h);
  int r;
  {
    library_call call(h);
    errno = 0;
    if (key != nullptr) {
      DBT k = make_dbt(key, std::strlen(key) + 1);
      r = h->db->del(h->db, &k, 0);
    } else {
      DBT unused = make_dbt("", 0);
      r = h->db->del(h->db, &unused, R_CURSOR);
    }
  }
  if (r == -1)
    library_failed(h, "cannot delete record.");
  if (r == 0)
    h->changed = true;
}

const char* dbop_first(dbop_handle* h, const char* key, const regex_t* filter, int flags) {
  if (h->mode == DBOP_MODIFY)
    begin_writing(h);
  h->filter = filter;
  if (key == nullptr)
    flags &= ~DBOP_BY_PREFIX;
  // in_scan reads the flags of this scan.
  h->scan_flags = flags;
  start_scan(h);
  DBT k, d;
  int r;
  const char* msg = "dbop_first failed.";
  if (key != nullptr) {
    size_t len = std::strlen(key);
    if (len > DBOP_KEY_MAX)
      fatal("primary key too long.");
    std::memcpy(h->scan_key, key, len + 1);
    h->scan_keylen = static_cast<int>((flags & DBOP_BY_PREFIX) ? len : len + 1);
    k = make_dbt(h->scan_key, static_cast<size_t>(h->scan_keylen));
    for (r = seq_checked(h, &k, &d, R_CURSOR, msg); r == 0;
         r = seq_checked(h, &k, &d, R_NEXT, msg)) {
      if (!ends_in_nul(k) || !ends_in_nul(d))
        library_failed(h, msg);
      if (!in_scan(h, k))
        return nullptr;
      if (matches_filter(h, k))
        break;
    }
  } else {
    h->scan_key[0] = '\0';
    h->scan_keylen = 0;
    for (r = seq_checked(h, &k, &d, R_FIRST, msg); r == 0;
         r = seq_checked(h, &k, &d, R_NEXT, msg)) {
      if (!ends_in_nul(k) || !ends_in_nul(d))
        library_failed(h, msg);
      if (key_of(k)[0] != ' ' && matches_filter(h, k))
        break;
    }
  }
  if (r == 1)
    return nullptr;
  h->last_data = static_cast<const char*>(d.data);
  if (flags & DBOP_KEYS_ONLY) {
    strlimcpy(h->prev_key, key_of(k), sizeof h->prev_key);
    return key_of(k);
  }
  return h->last_data;
}

const char* dbop_next(dbop_handle* h) {
  DBT k, d;
  const char* msg = "dbop_next failed.";
  for (;;) {
    int r = seq_checked(h, &k, &d, R_NEXT, msg);
    if (r == 1)
      return nullptr;
    if (d.data == nullptr) {
      std::fprintf(stderr, "%s: dbop: assertion failed: dat.data != NULL\n", cmd_name);
      h->failed = true;
      close_writers_at_exit();
      std::abort();
    }
    if (!ends_in_nul(k) || !ends_in_nul(d))
      library_failed(h, msg);
    const char* key = key_of(k);
    const char* data = static_cast<const char*>(d.data);
    if ((h->scan_flags & DBOP_KEYS_ONLY) && key[0] == ' ')
      continue;
    if (data[0] == ' ')
      continue;
    if (h->scan_flags & DBOP_KEYS_ONLY) {
      if (std::strcmp(key, h->prev_key) == 0)
        continue;
      if (std::strlen(key) > DBOP_KEY_MAX)
        fatal("primary key too long.");
      std::strcpy(h->prev_key, key);
    }
    h->last_data = data;
    if (h->scan_keylen != 0 && !in_scan(h, k))
      return nullptr;
    if (!matches_filter(h, k))
      continue;
    return (h->scan_flags & DBOP_KEYS_ONLY) ? key : data;
  }
}

const char* dbop_current_data(dbop_handle* h) { return h->last_data; }

void dbop_sync(dbop_handle* h) {
  if (h->db == nullptr)
    return;  // -A or -D that has not begun: nothing written
  int r;
  {
    library_call call(h);
    errno = 0;
    r = h->db->sync(h->db, 0);
  }
  if (r != 0)
    library_failed(h, "cannot write to database.");
}

void dbop_close(dbop_handle* h) {
  if (h == nullptr)
    return;
  if (h->mode == DBOP_READ) {
    {
      library_call call(h);
      h->db->close(h->db);
    }
    if (h->open_flags & DBOP_DISCARD)
      unlink(h->path);
    if (h->lock_fd >= 0)
      close(h->lock_fd);
    delete h;
    return;
  }
  unlink_writer(h);
  int err = finish_writer(h);
  delete h;
  if (err < 0)
    fatal("cannot change file mode.");
  if (err > 0)
    fatal("cannot write to database. (%s)", std::strerror(err));
}
