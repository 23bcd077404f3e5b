#include "common/dbwrite.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>

#include "common/dbfile.h"
#include "common/dbop.h"

namespace {

void close_fd(int* fd) {
  if (*fd >= 0)
    close(*fd);
  *fd = -1;
}

// The name under which the library opens the file behind `fd`: that very
// file, so that it cannot be swapped for another (a FIFO, say) after it was
// checked and locked.
std::string fd_path(int fd, const std::string& path) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "/proc/self/fd/%d", fd);
  return access(buf, F_OK) == 0 ? buf : path;
}

// A changed in-place file, written back by the library's close: made durable.
int finish_in_place(dbwrite* w) {
  int err = 0;
  if (w->begun && w->changed && !w->failed && fsync(w->lock_fd) != 0)
    err = dbwrite_reason(w, errno != 0 ? errno : EIO);
  close_fd(&w->lock_fd);
  return err;
}

}  // namespace

bool dbwrite_create(dbwrite* w) {
  // Anything but a regular file at the path is not replaced.
  struct stat st;
  if (stat(w->path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return false;
  }
  w->target = w->path;
  w->temp_fd = dbfile_make_temp(w->target, &w->temp);
  if (w->temp_fd < 0) {
    w->temp.clear();
    return false;
  }
  return true;
}

bool dbwrite_lock(dbwrite* w) {
  if (w->lock_fd >= 0)
    return true;
  w->lock_fd = dbfile_open_locked(w->path.c_str(), O_RDWR, LOCK_EX);
  return w->lock_fd >= 0;
}

bool dbwrite_copy(dbwrite* w) {
  w->target = dbfile_target(w->path.c_str());
  errno = 0;
  w->temp_fd = dbfile_make_temp(w->target, &w->temp);
  if (w->temp_fd < 0) {
    w->temp.clear();
    return false;
  }
  if (!dbfile_copy(w->lock_fd, w->temp_fd))
    return false;
  dbfile_copy_attrs(w->lock_fd, w->temp_fd);
  return true;
}

std::string dbwrite_file(const dbwrite* w) {
  return w->temp_fd >= 0 ? w->temp : fd_path(w->lock_fd, w->path);
}

int dbwrite_finish(dbwrite* w) {
  if (w->discard && w->mode == DBOP_MODIFY)
    unlink(w->path.c_str());
  if (w->in_place)
    return finish_in_place(w);
  int err = 0;
  bool keep = w->begun && !w->failed && !w->discard && (w->changed || w->mode == DBOP_CREATE);
  if (keep && w->mode_bits != 0 && fchmod(w->temp_fd, static_cast<mode_t>(w->mode_bits)) != 0) {
    err = -1;
    keep = false;
  }
  // -C locks the file it replaces only now, so that it waits for the other
  // writers of the old database, never while it loads.
  if (keep && w->mode == DBOP_CREATE && w->lock_fd < 0) {
    w->lock_fd = dbfile_open_locked(w->target.c_str(), O_RDONLY, LOCK_EX);
    if (w->lock_fd < 0 && errno == EINTR) {
      err = EINTR;
      keep = false;
    }
  }
  if (keep) {
    if (dbfile_commit(w->temp_fd, w->temp, w->target)) {
      w->temp.clear();
      dbfile_clean_stale(w->target);
    } else {
      err = dbwrite_reason(w, errno != 0 ? errno : EIO);
    }
  }
  dbwrite_remove_temp(w);
  w->temp.clear();
  close_fd(&w->temp_fd);
  close_fd(&w->lock_fd);
  return err;
}

void dbwrite_remove_temp(const dbwrite* w) {
  if (!w->temp.empty())
    unlink(w->temp.c_str());
}

int dbwrite_reason(const dbwrite* w, int e) {
  struct statvfs fs;
  if (e != ENOSPC && w->temp_fd >= 0 && fstatvfs(w->temp_fd, &fs) == 0 &&
      fs.f_bavail * fs.f_frsize < (64u << 10)) {
    return ENOSPC;
  }
  return e;
}
