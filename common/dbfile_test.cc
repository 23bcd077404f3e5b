#include "common/dbfile.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "testutil/testutil.h"

namespace {

// errno of a failed open, or 0 when the open succeeded.
int open_errno(const char* path, int oflags) {
  int fd = dbfile_open_regular(path, oflags);
  if (fd >= 0) {
    close(fd);
    return 0;
  }
  return errno;
}

TEST(Dbfile, OnlyRegularFiles) {
  temp_dir tmp;
  write_file("file", "x");
  ASSERT_EQ(0, mkfifo("fifo", 0600));
  ASSERT_EQ(0, mkdir("dir", 0700));
  ASSERT_EQ(0, symlink("file", "link"));
  struct Case {
    const char* path;
    int want;
  };
  const Case kCases[] = {
      {"file", 0},     {"link", 0},           {"fifo", EINVAL},
      {"dir", EINVAL}, {"/dev/null", EINVAL}, {"missing", ENOENT},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.want, open_errno(c.path, O_RDONLY)) << c.path;
    int fd = dbfile_open_locked(c.path, O_RDONLY, LOCK_SH);
    EXPECT_EQ(c.want == 0, fd >= 0) << c.path;
    if (fd >= 0)
      close(fd);
  }
}

// A lock taken on a file that was then replaced by rename is taken again on
// the file the path names now.
TEST(Dbfile, LockFollowsRename) {
  temp_dir tmp;
  write_file("db", "old");
  int held = dbfile_open_locked("db", O_RDONLY, LOCK_EX);
  ASSERT_GE(held, 0);
  int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, "db", IN_OPEN), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Waits for the lock, then must hold the new file. (The inherited
    // descriptor shares the parent's lock: not ours to hold.)
    close(held);
    close(watch);
    int fd = dbfile_open_locked("db", O_RDONLY, LOCK_SH);
    char buf[4] = "";
    ssize_t n = fd >= 0 ? pread(fd, buf, 3, 0) : -1;
    _exit(n == 3 && std::string(buf, 3) == "new" ? 0 : 1);
  }
  // Replace the file once the child has opened the old one: it then locks
  // the old file (waiting for ours) and must find the new one by itself. The
  // kernel tells us of the open (inotify), so nothing waits for a duration.
  char event[sizeof(inotify_event) + NAME_MAX + 1];
  EXPECT_GT(read(watch, event, sizeof event), 0);
  close(watch);
  write_file("db.new", "new");
  ASSERT_EQ(0, rename("db.new", "db"));
  close(held);
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Dbfile, TempCommitAndStale) {
  temp_dir tmp;
  write_file("db", "old");
  ASSERT_EQ(0, chmod("db", 0640));
  std::string temp;
  int fd = dbfile_make_temp("db", &temp);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(0u, temp.find(".db.vexdb-")) << temp;
  ASSERT_EQ(3, write(fd, "new", 3));
  int old_fd = open("db", O_RDONLY);
  dbfile_copy_attrs(old_fd, fd);
  close(old_fd);
  // A live writer's file is not stale.
  dbfile_clean_stale("db");
  EXPECT_EQ("new", read_file(temp));
  ASSERT_TRUE(dbfile_commit(fd, temp, "db"));
  close(fd);
  EXPECT_EQ("new", read_file("db"));
  struct stat st;
  ASSERT_EQ(0, stat("db", &st));
  EXPECT_EQ(0640u, st.st_mode & 07777u);

  // One left by a killed writer (unlocked, not empty) is removed.
  write_file(".db.vexdb-abcdef", "left");
  write_file(".other.vexdb-abcdef", "not ours");
  dbfile_clean_stale("db");
  EXPECT_NE(0, access(".db.vexdb-abcdef", F_OK));
  EXPECT_EQ(0, access(".other.vexdb-abcdef", F_OK));
}

TEST(Dbfile, CopyAndSymlinkTarget) {
  temp_dir tmp;
  std::string big(300000, 'x');
  for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>(i);
  write_file("from", big);
  int from = open("from", O_RDONLY);
  int to = open("to", O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_TRUE(from >= 0 && to >= 0);
  EXPECT_TRUE(dbfile_copy(from, to));
  close(from);
  close(to);
  EXPECT_EQ(big, read_file("to"));

  ASSERT_EQ(0, mkdir("real", 0700));
  write_file("real/db", "x");
  ASSERT_EQ(0, symlink("real/db", "link"));
  EXPECT_EQ(tmp.path() + "/real/db", dbfile_target("link"));
  EXPECT_EQ("real/db", dbfile_target("real/db"));
}

}  // namespace
