/*
 * Reads a descriptor to its end in 64 KiB pieces, retrying reads that a signal interrupts.
 */
#include "common/fdread.h"

#include <unistd.h>

#include <cerrno>

bool fd_read_all(int fd, std::string* out) {
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0)
      out->append(buf, static_cast<size_t>(n));
    else if (n == 0)
      return true;
    else if (errno != EINTR)
      return false;
  }
}
