#include "common/dbfile.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace {

constexpr const char* kTempTag = ".vexdb-";  // .<base>.vexdb-XXXXXX
constexpr size_t kTempRandom = 6;

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string dir_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  if (slash == 0)
    return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The prefix of the temporary files of `target`, without the directory.
std::string temp_prefix(const std::string& target) { return "." + base_of(target) + kTempTag; }

// A handler installed without SA_RESTART ends the wait with EINTR: the
// program asked that a signal interrupt what it is waiting for.
int lock_waiting(int fd, int op) { return flock(fd, op); }

}  // namespace

int dbfile_open_regular(const char* path, int oflags) {
  // Look before opening: opening a FIFO would wait for a writer, and opening
  // some devices does something.
  struct stat st;
  if (stat(path, &st) != 0)
    return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  int fd = open(path, oflags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    return -1;
  // The path may have changed between the two looks.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

int dbfile_open_locked(const char* path, int oflags, int lock_op) {
  for (;;) {
    int fd = dbfile_open_regular(path, oflags);
    if (fd < 0)
      return -1;
    if (lock_waiting(fd, lock_op) != 0) {
      int e = errno;
      close(fd);
      errno = e;
      return -1;
    }
    // A writer may have renamed a new file over the path while we waited:
    // the lock then guards a file nobody will open again.
    struct stat held, now;
    if (fstat(fd, &held) == 0 && stat(path, &now) == 0 && same_file(held, now))
      return fd;
    close(fd);
  }
}

std::string dbfile_target(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0 || !S_ISLNK(st.st_mode))
    return path;
  char buf[PATH_MAX];
  if (realpath(path, buf) == nullptr)
    return path;
  return buf;
}

int dbfile_make_temp(const std::string& target, std::string* temp) {
  std::string dir = dir_of(target);
  std::string name = temp_prefix(target) + std::string(kTempRandom, 'X');
  *temp = (target.find('/') == std::string::npos ? name : dir + (dir == "/" ? "" : "/") + name);
  int fd = mkostemp(temp->data(), O_CLOEXEC);
  if (fd < 0)
    return -1;
  flock(fd, LOCK_EX);  // freshly made: nobody else holds it
  return fd;
}

void dbfile_clean_stale(const std::string& target) {
  std::string dir = dir_of(target);
  std::string prefix = temp_prefix(target);
  DIR* d = opendir(dir.c_str());
  if (d == nullptr)
    return;
  int dfd = dirfd(d);
  time_t now = time(nullptr);
  while (struct dirent* e = readdir(d)) {
    if (std::strlen(e->d_name) != prefix.size() + kTempRandom)
      continue;
    if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0)
      continue;
    int fd = openat(dfd, e->d_name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
      continue;
    struct stat st;
    // Unlocked means its writer is gone, unless it was made a moment ago and
    // its writer is about to lock it (it does so right after making it).
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        (st.st_size > 0 || now - st.st_ctime > 2)) {
      unlinkat(dfd, e->d_name, 0);
    }
    close(fd);
  }
  closedir(d);
}

bool dbfile_copy(int from, int to) {
  if (ioctl(to, FICLONE, from) == 0)
    return true;
  loff_t in = 0, out = 0;
  bool kernel_copy = true;
  char buf[1 << 16];
  for (;;) {
    ssize_t n;
    if (kernel_copy) {
      n = copy_file_range(from, &in, to, &out, 1 << 30, 0);
      if (n < 0 && out == 0 &&
          (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        kernel_copy = false;
        continue;
      }
    } else {
      n = pread(from, buf, sizeof buf, in);
      if (n > 0) {
        for (ssize_t done = 0; done < n;) {
          ssize_t w = pwrite(to, buf + done, static_cast<size_t>(n - done), out);
          if (w < 0) {
            if (errno == EINTR)
              continue;
            return false;
          }
          done += w;
          out += w;
        }
        in += n;
      }
    }
    if (n == 0)
      return true;
    if (n < 0 && errno != EINTR)
      return false;
  }
}

void dbfile_copy_attrs(int from, int to) {
  struct stat st;
  if (fstat(from, &st) != 0)
    return;
  // The owner first: changing it may clear the set-id bits set after it.
  if (fchown(to, st.st_uid, st.st_gid) != 0 && fchown(to, static_cast<uid_t>(-1), st.st_gid) != 0) {
    // Not ours to give away: the new file keeps this process's owner.
  }
  fchmod(to, st.st_mode & 07777);
}

bool dbfile_commit(int fd, const std::string& temp, const std::string& target) {
  if (fsync(fd) != 0)
    return false;
  if (rename(temp.c_str(), target.c_str()) != 0)
    return false;
  int dfd = open(dir_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    // Some file systems cannot sync a directory (EINVAL): the rename stands.
    if (fsync(dfd) != 0 && errno != EINVAL) {
      int e = errno;
      close(dfd);
      errno = e;
      return false;
    }
    close(dfd);
  }
  return true;
}
