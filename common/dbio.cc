// The one file that includes <db.h>, for its hooks; dbop.cc speaks the 1.85
// interface, whose definitions clash with it. The 1.85 interface runs on the
// same library, so its handles do their I/O through these hooks.
#include "common/dbio.h"

#include <db.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdarg.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "common/dbcheck.h"

namespace {

// The check of each descriptor the library opened on a watched file, indexed
// by descriptor; allocated by the first watched open, lives until exit.
std::vector<const dbcheck_file*>* checks = nullptr;
dbcheck_file* watching = nullptr;
int write_error = 0;

dbcheck_file* check_of(int fd) {
  if (checks == nullptr || fd < 0 || static_cast<size_t>(fd) >= checks->size())
    return nullptr;
  return const_cast<dbcheck_file*>((*checks)[static_cast<size_t>(fd)]);
}

void set_check(int fd, const dbcheck_file* f) {
  if (fd < 0 || (f == nullptr && check_of(fd) == nullptr))
    return;
  if (checks == nullptr)
    checks = new std::vector<const dbcheck_file*>;
  if (static_cast<size_t>(fd) >= checks->size())
    checks->resize(static_cast<size_t>(fd) + 1);
  (*checks)[static_cast<size_t>(fd)] = f;
}

// A refused page reads as this error: one the library does not retry (it
// retries EIO and EINTR); dbop reports the file as damaged.
ssize_t refused() {
  errno = EBADMSG;
  return -1;
}

int io_open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & O_CREAT) {
    va_list ap;
    va_start(ap, flags);
    mode = static_cast<mode_t>(va_arg(ap, int));
    va_end(ap);
  }
  int fd = open(path, flags | O_CLOEXEC, mode);
  if (fd >= 0 && watching != nullptr)
    set_check(fd, watching);
  return fd;
}

int io_close(int fd) {
  set_check(fd, nullptr);
  return close(fd);
}

ssize_t io_pread(int fd, void* buf, size_t n, off_t at) {
  ssize_t r = pread(fd, buf, n, at);
  dbcheck_file* f = r > 0 ? check_of(fd) : nullptr;
  if (f != nullptr && !dbcheck_read(f, at, buf, static_cast<size_t>(r)))
    return refused();
  return r;
}

// After a pread that came short or was refused, the library seeks and reads
// the page again with read(2): a damaged file's seek fails, so that no page
// reaches it that way. (Its meta page, read that way on open, was checked by
// dbcheck_open.)
int io_seek(int fd, off_t at, int whence) {
  const dbcheck_file* f = check_of(fd);
  if (f != nullptr && dbcheck_damaged(f)) {
    errno = EBADMSG;
    return -1;
  }
  return lseek(fd, at, whence) < 0 ? -1 : 0;
}

ssize_t io_pwrite(int fd, const void* buf, size_t n, off_t at) {
  ssize_t r = pwrite(fd, buf, n, at);
  if (r < 0)
    write_error = errno;
  return r;
}

ssize_t io_write(int fd, const void* buf, size_t n) {
  ssize_t r = write(fd, buf, n);
  if (r < 0)
    write_error = errno;
  return r;
}

// The library sleeps before it tries again to make room in its cache when
// writing pages back failed; after a failed write (a full disk, a file-size
// limit) the next try fails the same way, so it tries again at once.
int io_yield(u_long secs, u_long usecs) {
  if (write_error != 0)
    return 0;
  struct timespec t;
  t.tv_sec = static_cast<time_t>(secs + usecs / 1000000);
  t.tv_nsec = static_cast<long>(usecs % 1000000) * 1000;
  if (t.tv_sec == 0 && t.tv_nsec == 0)
    sched_yield();
  else
    nanosleep(&t, nullptr);
  return 0;
}

// The library maps small read-only files instead of reading their pages,
// which would pass by the check: it is told that mapping failed, and reads.
int io_map(DB_ENV*, char*, size_t, int, void**) { return EINVAL; }
int io_unmap(DB_ENV*, void*) { return 0; }

}  // namespace

void dbio_install() {
  static bool done = false;
  if (done)
    return;
  done = true;
  db_env_set_func_open(io_open);
  db_env_set_func_close(io_close);
  db_env_set_func_pread(io_pread);
  db_env_set_func_seek(io_seek);
  db_env_set_func_pwrite(io_pwrite);
  db_env_set_func_write(io_write);
  db_env_set_func_file_map(io_map, io_unmap);
  db_env_set_func_yield(io_yield);
}

void dbio_watch(dbcheck_file* f) { watching = f; }

void dbio_forget(const dbcheck_file* f) {
  if (checks == nullptr)
    return;
  for (const dbcheck_file*& c : *checks) {
    if (c == f)
      c = nullptr;
  }
}

int dbio_write_error() { return write_error; }

void dbio_clear_write_error() { write_error = 0; }
