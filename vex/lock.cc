/*
 * Takes and drops advisory flock locks. Each held lock is one open descriptor on the lock file.
 */
#include "vex/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/message.h"

int lock_take(const char* path, bool exclusive, int wait) {
  int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // Without write access the existing file is opened read-only, and flock locks that descriptor
  // too.
  if (fd < 0)
    fd = open(path, O_RDONLY | O_CLOEXEC);  // a reader of someone else's index
  if (fd < 0)
    fatal_code(2, "cannot open the lock file '%s': %s.", path, std::strerror(errno));
  int op = (exclusive ? LOCK_EX : LOCK_SH) | (wait == LOCK_NO_WAIT ? LOCK_NB : 0);
  while (flock(fd, op) != 0) {
    if (errno == EINTR)
      continue;
    int err = errno;
    close(fd);
    // Only LOCK_NB makes flock fail this way. An interrupting signal just retries the lock.
    if (err == EWOULDBLOCK)
      return -1;
    fatal_code(2, "cannot lock '%s': %s.", path, std::strerror(err));
  }
  return fd;
}

void lock_drop(int fd) {
  if (fd < 0)
    return;
  flock(fd, LOCK_UN);
  close(fd);
}
