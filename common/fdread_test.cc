#include "common/fdread.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

namespace {

TEST(FdRead, WholeStreamAppendedAndFailureTold) {
  // More than a pipe holds and more than one read takes, written in pieces.
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  std::string want;
  for (int i = 0; i < 200000; ++i) want += static_cast<char>('a' + i % 26);
  std::thread writer([&] {
    for (size_t at = 0; at < want.size(); at += 7000) {
      const std::string piece = want.substr(at, 7000);
      ASSERT_EQ(static_cast<ssize_t>(piece.size()), write(fds[1], piece.data(), piece.size()));
    }
    close(fds[1]);
  });
  std::string got = "kept:";
  EXPECT_TRUE(fd_read_all(fds[0], &got));
  writer.join();
  close(fds[0]);
  EXPECT_EQ("kept:" + want, got);
  // A descriptor that cannot be read.
  errno = 0;
  EXPECT_FALSE(fd_read_all(fds[0], &got));
  EXPECT_EQ(EBADF, errno);
}

}  // namespace
