// The only file that speaks to Berkeley DB, through its 1.85 btree interface.
// Every key and data item crosses the interface as the string and its NUL;
// records read back are checked to end in NUL before they are used as strings,
// since a foreign or damaged file may hold records without one.
//
// A handle is a reader or a writer. A reader opens its file and holds no lock
// (writers never change a file in place); each page the library reads from
// it is checked first (common/dbio.h, common/dbcheck.h), so a lookup costs
// the pages it visits. A writer's files, its lock and the rename are
// common/dbwrite.h; the scan and its guard common/dbscan.h; the fault guard
// around each library call common/dbguard.h.
#include "common/dbop.h"

#include <db_185.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "common/dbcheck.h"
#include "common/dbfile.h"
#include "common/dbguard.h"
#include "common/dbio.h"
#include "common/dbscan.h"
#include "common/dbwrite.h"
#include "common/message.h"
#include "common/str.h"

struct dbop_handle {
  int open_flags = 0;
  int mode = DBOP_READ;
  DB* db = nullptr;
  BTREEINFO info{};
  char path[513] = "";
  const char* last_data = nullptr;
  dbscan scan;

  // A reader: its file, held open (and locked shared for DBOP_OWN_FILE, which
  // a writer may change in place), and the check of its pages (none for
  // DBOP_OWN_FILE, or a file that is no btree of ours).
  int file_fd = -1;
  dbcheck_file* check = nullptr;

  // A writer: its files, and the chain walked at exit.
  std::unique_ptr<dbwrite> write;
  dbop_handle* next_writer = nullptr;

  char damaged_msg[600] = "";  // "<cmd>: '<path>' is damaged.\n", for the fault guard
};

namespace {

// Handles open for writing, newest first. A fatal error anywhere exits through
// exit(), whose handler below finishes each of them: the records stored before
// the error are renamed in, unless the library failed.
dbop_handle* writers = nullptr;

// For the fault guard: the new files of the writers go, the old databases stay.
void remove_writers_temps() {
  for (dbop_handle* w = writers; w != nullptr; w = w->next_writer)
    dbwrite_remove_temp(w->write.get());
}

[[noreturn]] void damaged(dbop_handle* h) {
  if (h->write)
    h->write->failed = true;
  fatal("'%s' is damaged.", h->path);
}

// A signal ended a wait for the lock: the run ends at once, nothing written.
[[noreturn]] void interrupted_wait(dbop_handle* h) {
  if (h->write)
    h->write->failed = true;
  std::exit(1);
}

// Ends the run on a library failure. The new file of a writer is not renamed
// in: it is removed at exit and the old database stays as it was. A failed
// write says why (a full disk, a file-size limit), from the errno of the
// library's own write when it failed.
[[noreturn]] void library_failed(dbop_handle* h, const char* msg) {
  int e = errno;
  if (h->check != nullptr && dbcheck_damaged(h->check))
    damaged(h);
  bool writing = std::strcmp(msg, "cannot write to database.") == 0;
  if (h->write) {
    h->write->failed = true;
    if (writing && dbio_write_error() != 0)
      e = dbio_write_error();
    if (writing)
      e = dbwrite_reason(h->write.get(), e);
  }
  if (writing && e != 0 && e != EINVAL)
    fatal("%s (%s)", msg, std::strerror(e));
  fatal("%s", msg);
}

DB* open_library(dbop_handle* h, const std::string& name, int oflags) {
  dbguard_call call(h->damaged_msg);
  return dbopen(name.c_str(), oflags, 0600, DB_BTREE, &h->info);
}

// Closes the library handle; its result only matters to a writer that has
// not failed. 0 or the errno of the failure.
int close_library(dbop_handle* h) {
  if (h->db == nullptr)
    return 0;
  dbguard_call call(h->damaged_msg);
  errno = 0;
  int r = h->db->close(h->db);
  h->db = nullptr;
  if (r == 0 || !h->write || h->write->failed)
    return 0;
  int e = dbio_write_error() != 0 ? dbio_write_error() : (errno != 0 ? errno : EIO);
  h->write->failed = true;
  return dbwrite_reason(h->write.get(), e);
}

// Closes a writer's library handle and renames its new file in, or removes it.
// 0, or what dbwrite_finish answers.
int finish_writer(dbop_handle* h) {
  int err = close_library(h);
  int done = dbwrite_finish(h->write.get());
  return err != 0 ? err : done;
}

// Registered with atexit on the first writable open. Must not call exit or
// fatal: it runs inside exit.
void close_writers_at_exit() {
  while (writers != nullptr) {
    dbop_handle* h = writers;
    writers = h->next_writer;
    int err = finish_writer(h);
    if (err == EINTR)
      _exit(1);
    if (err != 0) {
      std::fprintf(stderr, "%s: cannot write to database. (%s)\n", cmd_name,
                   std::strerror(err > 0 ? err : EIO));
      std::fflush(stderr);
      _exit(1);
    }
  }
}

void add_writer(dbop_handle* h) {
  static bool exit_handler_set = false;
  h->next_writer = writers;
  writers = h;
  if (!exit_handler_set) {
    std::atexit(close_writers_at_exit);
    exit_handler_set = true;
  }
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
// file, so that it cannot be swapped for another after it was opened.
std::string fd_path(int fd, const char* path) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "/proc/self/fd/%d", fd);
  return access(buf, F_OK) == 0 ? buf : path;
}

// The writers' whole-file check: they copy the file anyway.
void check_whole_file(dbop_handle* h, int fd) {
  if (!(h->open_flags & DBOP_OWN_FILE) && !dbcheck_btree(fd))
    damaged(h);
}

bool open_reader(dbop_handle* h) {
  bool own = h->open_flags & DBOP_OWN_FILE;
  h->file_fd =
      own ? dbfile_open_locked(h->path, O_RDONLY, LOCK_SH) : dbfile_open_regular(h->path, O_RDONLY);
  if (h->file_fd < 0) {
    if (errno == EINTR)
      interrupted_wait(h);
    return false;
  }
  if (!own) {
    bool bad = false;
    h->check = dbcheck_open(h->file_fd, &bad);
    if (bad)
      damaged(h);
  }
  std::string name = fd_path(h->file_fd, h->path);
  dbio_watch(h->check);
  h->db = open_library(h, name, O_RDONLY);
  // The library refuses R_DUP for a file made without duplicates. A reader
  // does not care whether keys may repeat, so it takes the file as it is.
  if (h->db == nullptr && (h->info.flags & R_DUP)) {
    h->info.flags &= ~R_DUP;
    h->db = open_library(h, name, O_RDONLY);
  }
  dbio_watch(nullptr);
  if (h->db == nullptr && h->check != nullptr && dbcheck_damaged(h->check))
    damaged(h);
  return h->db != nullptr;
}

// -A and -D: the file must be a database we may write. It is locked and copied
// only when a command first needs its records (begin_writing).
bool open_modify(dbop_handle* h) {
  int fd = dbfile_open_regular(h->path, O_RDWR);
  if (fd < 0)
    return false;
  check_whole_file(h, fd);
  DB* probe = open_library(h, fd_path(fd, h->path), O_RDONLY);
  if (probe != nullptr) {
    dbguard_call call(h->damaged_msg);
    probe->close(probe);
  }
  close(fd);
  return probe != nullptr;
}

bool open_create(dbop_handle* h) {
  if (!dbwrite_create(h->write.get()))
    return false;
  h->db = open_library(h, h->write->temp, O_RDWR | O_CREAT);
  if (h->db == nullptr) {
    dbwrite_finish(h->write.get());  // removes the new file
    return false;
  }
  h->write->begun = true;
  return true;
}

// For -A and -D: locks the database exclusively (waiting for other writers)
// and keeps the lock until the handle is done.
void lock_for_writing(dbop_handle* h) {
  if (h->write->lock_fd >= 0)
    return;
  if (!dbwrite_lock(h->write.get())) {
    if (errno == EINTR)
      interrupted_wait(h);
    library_failed(h, "cannot write to database.");
  }
  check_whole_file(h, h->write->lock_fd);
}

// For -A and -D: the library open on the file to change: a copy of the locked
// database, or the file itself for DBOP_OWN_FILE (whose caller's own record
// covers a crash).
void begin_writing(dbop_handle* h) {
  if (h->mode != DBOP_MODIFY || h->write->begun)
    return;
  lock_for_writing(h);
  errno = 0;
  if (!h->write->in_place && !dbwrite_copy(h->write.get()))
    library_failed(h, "cannot write to database.");
  h->db = open_library(h, dbwrite_file(h->write.get()), O_RDWR);
  if (h->db == nullptr)
    library_failed(h, "cannot write to database.");
  h->write->begun = true;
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

// One cursor step of a scan, checked: a library error ends the run with
// `msg`, a scan going round in circles as a damaged file. A record delivered
// is a pair of strings.
int seq_checked(dbop_handle* h, DBT* k, DBT* d, unsigned flags, const char* msg) {
  int r;
  {
    dbguard_call call(h->damaged_msg);
    errno = 0;
    r = h->db->seq(h->db, k, d, flags);
  }
  if (r == 0 && !dbscan_step_ok(&h->scan, k->data, k->size))
    damaged(h);
  if (r != 0 && r != 1)
    library_failed(h, msg);
  if (r == 0 && d->data == nullptr) {
    std::fprintf(stderr, "%s: dbop: assertion failed: dat.data != NULL\n", cmd_name);
    if (h->write)
      h->write->failed = true;
    close_writers_at_exit();
    std::abort();
  }
  if (r == 0 && (!ends_in_nul(*k) || !ends_in_nul(*d)))
    library_failed(h, msg);
  return r;
}

off_t file_size(const dbop_handle* h) {
  int fd = h->file_fd;
  if (h->write)
    fd = h->write->temp_fd >= 0 ? h->write->temp_fd : h->write->lock_fd;
  struct stat st;
  return fd >= 0 && fstat(fd, &st) == 0 ? st.st_size : 0;
}

// The first record of a scan from the cursor's first position `start`: a
// record of the key or prefix (null when the first one found is not), or of
// the whole database, passing over hidden keys. Null when the scan is empty.
bool first_record(dbop_handle* h, DBT* k, DBT* d, unsigned start) {
  const char* msg = "dbop_first failed.";
  const bool whole = h->scan.keylen == 0;
  for (int r = seq_checked(h, k, d, start, msg); r == 0; r = seq_checked(h, k, d, R_NEXT, msg)) {
    if (!whole && !dbscan_in(&h->scan, k->data, k->size))
      return false;
    if ((!whole || key_of(*k)[0] != ' ') && dbscan_matches(&h->scan, key_of(*k)))
      return true;
  }
  return false;
}

// What a failed open leaves: the reader's file and check. (A writer's new
// file is removed where its open failed.)
void forget_failed_open(dbop_handle* h) {
  if (h->check != nullptr)
    dbcheck_close(h->check);
  if (h->file_fd >= 0)
    close(h->file_fd);
  delete h;
}

}  // namespace

dbop_handle* dbop_open(const char* path, int mode, int perm, int flags) {
  // The path is copied first: a path too long for the handle ends the run
  // before anything on disk has been removed or created.
  auto* h = new dbop_handle;
  strlimcpy(h->path, path, sizeof h->path);
  std::snprintf(h->damaged_msg, sizeof h->damaged_msg, "%s: '%s' is damaged.\n", cmd_name, path);
  dbio_install();
  dbguard_install(remove_writers_temps);

  h->open_flags = flags;
  if (flags & DBOP_DUPKEYS)
    h->info.flags |= R_DUP;
  h->info.cachesize = 500000;
  h->mode = mode == DBOP_CREATE || mode == DBOP_MODIFY ? mode : DBOP_READ;
  if (h->mode != DBOP_READ) {
    h->write = std::make_unique<dbwrite>();
    h->write->mode = h->mode;
    h->write->in_place = h->mode == DBOP_MODIFY && (flags & DBOP_OWN_FILE);
    h->write->discard = flags & DBOP_DISCARD;
    h->write->mode_bits = h->mode == DBOP_CREATE ? perm : 0;
    h->write->path = path;
    dbio_clear_write_error();
  }
  bool ok = h->mode == DBOP_READ     ? open_reader(h)
            : h->mode == DBOP_MODIFY ? open_modify(h)
                                     : open_create(h);
  if (!ok) {
    forget_failed_open(h);
    return nullptr;
  }
  if (h->write)
    add_writer(h);
  return h;
}

const char* dbop_get(dbop_handle* h, const char* key) {
  begin_writing(h);
  DBT k = make_dbt(key, std::strlen(key) + 1);
  DBT d;
  int r;
  {
    dbguard_call call(h->damaged_msg);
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
  begin_writing(h);
  DBT k = make_dbt(key, keylen + 1);
  DBT d = make_dbt(data, std::strlen(data) + 1);
  int r;
  {
    dbguard_call call(h->damaged_msg);
    errno = 0;
    r = h->db->put(h->db, &k, &d, 0);
  }
  if (r != 0)
    library_failed(h, "cannot write to database.");
  if (h->write)
    h->write->changed = true;
}

namespace {

// -D of a key that is not there changes nothing: look in the locked database
// before copying it.
bool absent_from_old(dbop_handle* h, const char* key) {
  lock_for_writing(h);
  DB* probe = open_library(h, fd_path(h->write->lock_fd, h->path), O_RDONLY);
  if (probe == nullptr)
    return false;
  DBT k = make_dbt(key, std::strlen(key) + 1);
  DBT d;
  dbguard_call call(h->damaged_msg);
  int r = probe->get(probe, &k, &d, 0);
  probe->close(probe);
  return r == 1;
}

}  // namespace

void dbop_delete(dbop_handle* h, const char* key) {
  if (h->mode == DBOP_MODIFY && !h->write->begun && key != nullptr && absent_from_old(h, key))
    return;
  begin_writing(h);
  int r;
  {
    dbguard_call call(h->damaged_msg);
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
  if (r == 0 && h->write)
    h->write->changed = true;
}

const char* dbop_first(dbop_handle* h, const char* key, const regex_t* filter, int flags) {
  begin_writing(h);
  dbscan_start(&h->scan, key, filter, flags, file_size(h));
  DBT k, d;
  bool found;
  if (h->scan.keylen != 0) {
    // The cursor lands on the first key not smaller: a prefix without its NUL.
    k = make_dbt(h->scan.key, h->scan.keylen);
    found = first_record(h, &k, &d, R_CURSOR);
  } else {
    found = first_record(h, &k, &d, R_FIRST);
  }
  if (!found)
    return nullptr;
  h->last_data = static_cast<const char*>(d.data);
  if (h->scan.flags & DBOP_KEYS_ONLY) {
    strlimcpy(h->scan.prev_key, key_of(k), sizeof h->scan.prev_key);
    return key_of(k);
  }
  return h->last_data;
}

const char* dbop_next(dbop_handle* h) {
  DBT k, d;
  const bool keys_only = h->scan.flags & DBOP_KEYS_ONLY;
  for (;;) {
    if (seq_checked(h, &k, &d, R_NEXT, "dbop_next failed.") == 1)
      return nullptr;
    const char* key = key_of(k);
    const char* data = static_cast<const char*>(d.data);
    if ((keys_only && key[0] == ' ') || data[0] == ' ')
      continue;
    if (keys_only) {
      if (std::strcmp(key, h->scan.prev_key) == 0)
        continue;
      if (std::strlen(key) > DBOP_KEY_MAX)
        fatal("primary key too long.");
      std::strcpy(h->scan.prev_key, key);
    }
    h->last_data = data;
    if (h->scan.keylen != 0 && !dbscan_in(&h->scan, k.data, k.size))
      return nullptr;
    if (!dbscan_matches(&h->scan, key))
      continue;
    return keys_only ? key : data;
  }
}

const char* dbop_current_data(dbop_handle* h) { return h->last_data; }

void dbop_sync(dbop_handle* h) {
  if (h->db == nullptr)
    return;  // -A or -D that has not begun: nothing written
  int r;
  {
    dbguard_call call(h->damaged_msg);
    errno = 0;
    r = h->db->sync(h->db, 0);
  }
  if (r != 0)
    library_failed(h, "cannot write to database.");
}

void dbop_abandon(dbop_handle* h) {
  if (h->write)
    h->write->failed = true;
}

void dbop_close(dbop_handle* h) {
  if (h == nullptr)
    return;
  if (!h->write) {
    close_library(h);
    if (h->open_flags & DBOP_DISCARD)
      unlink(h->path);
    if (h->check != nullptr) {
      dbio_forget(h->check);
      dbcheck_close(h->check);
    }
    if (h->file_fd >= 0)
      close(h->file_fd);
    delete h;
    return;
  }
  unlink_writer(h);
  int err = finish_writer(h);
  delete h;
  if (err == EINTR)
    std::exit(1);  // a signal ended the wait for the lock: nothing written
  if (err < 0)
    fatal("cannot change file mode.");
  if (err > 0)
    fatal("cannot write to database. (%s)", std::strerror(err));
}
