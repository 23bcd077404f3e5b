#include "common/stdfd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

bool is_dev_null(int fd) {
  struct stat st, null_st;
  return fstat(fd, &st) == 0 && stat("/dev/null", &null_st) == 0 && st.st_rdev == null_st.st_rdev &&
         S_ISCHR(st.st_mode);
}

// Each row closes some standard descriptors in a child; afterwards all three
// are open, the closed ones on /dev/null, and the next file opened lands above
// them.
TEST(Stdfd, ClosedOnesGetDevNull) {
  const int kCases[][3] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {1, 1, 1}, {0, 0, 0}};
  for (const auto& closed : kCases) {
    EXPECT_EXIT(
        {
          for (int fd = 0; fd < 3; ++fd) {
            if (closed[fd])
              close(fd);
          }
          stdfd_ensure();
          bool ok = true;
          for (int fd = 0; fd < 3; ++fd) {
            ok = ok && fcntl(fd, F_GETFD) != -1 && (!closed[fd] || is_dev_null(fd));
          }
          int next = open("/dev/null", O_RDONLY);
          std::_Exit(ok && next > 2 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << closed[0] << closed[1] << closed[2];
  }
}

}  // namespace
