#include "common/stdfd.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

void stdfd_ensure() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
      continue;
    // The lowest free descriptor is `fd` itself: the ones below it are open.
    int got = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (got != fd)
      _exit(1);
  }
}
