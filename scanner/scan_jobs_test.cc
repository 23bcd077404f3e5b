#include "scanner/scan_jobs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/message.h"
#include "testutil/testutil.h"

namespace {

// A file's "scan", told by its name:
//   quiet       writes nothing
//   big:N       N bytes on stdout, more than a pipe holds when N is large
//   fatal       some output on both streams, then the fatal message
//   killed      some output, then the process dies by SIGKILL
//   anything    a line on stdout and a line on stderr, both naming it
// Every scan upper-cases its path in place, as the run loop lower-cases it:
// each worker must be given its own copy.
void fake_scan(char* path) {
  std::string name = path;
  for (char* p = path; *p; ++p)
    *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  if (name == "quiet")
    return;
  if (name.rfind("big:", 0) == 0) {
    long n = std::atol(name.c_str() + 4);
    for (long i = 0; i < n; ++i) std::putchar('a' + static_cast<int>(i % 26));
    return;
  }
  std::printf("out %s %s\n", name.c_str(), path);
  std::fprintf(stderr, "err %s\n", name.c_str());
  if (name == "fatal")
    fatal("'%s' cannot open.", name.c_str());
  if (name == "killed") {
    std::fflush(stdout);
    std::raise(SIGKILL);
  }
}

// Collects what the files wrote; every byte must come in file order, and each
// file's output must come before its file_done.
class collect : public scan_jobs_sink {
 public:
  void output(size_t index, int fd, const char* data, size_t len) override {
    if (index < next_)
      order_error = "output of file " + std::to_string(index) + " after it was done";
    else if (index > next_)
      order_error = "output of file " + std::to_string(index) + " before file " +
                    std::to_string(next_) + " was done";
    (fd == 1 ? out : err).append(data, len);
  }
  int direct_fd() override { return direct; }
  void file_done(size_t index) override {
    if (index != next_)
      order_error = "file " + std::to_string(index) + " done out of turn";
    next_ = index + 1;
  }
  std::string out;
  std::string err;
  std::string order_error;
  int direct = -1;  // a descriptor that takes standard output as it is

 private:
  size_t next_ = 0;
};

// Where the reader delivers standard output.
enum class target {
  sink,    // through output()
  file,    // moved into a file (splice)
  append,  // a file opened for appending, which splice refuses: output() again
};

struct run_result {
  std::string out;
  std::string err;
  int status;
};

// The reference: the same scans one after another in a child process (so
// that fatal may end it), stdout and stderr captured.
run_result serial(const std::vector<std::string>& names) {
  temp_dir tmp;
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen("out", "w", stdout) || !std::freopen("err", "w", stderr))
      _exit(99);
    std::setvbuf(stderr, nullptr, _IONBF, 0);  // as a program's stderr is
    for (const auto& n : names) {
      std::string copy = n;
      fake_scan(copy.data());
    }
    std::exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  int code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  return {read_file("out"), read_file("err"), code};
}

run_result parallel(const std::vector<std::string>& names, int jobs, std::string* order_error,
                    target to = target::sink) {
  std::vector<const char*> paths;
  for (const auto& n : names) paths.push_back(n.c_str());
  collect sink;
  temp_dir tmp;
  if (to != target::sink) {
    int flags = O_WRONLY | O_CREAT | O_TRUNC | (to == target::append ? O_APPEND : 0);
    sink.direct = open("direct.out", flags, 0600);
  }
  int status = scan_jobs(paths, jobs, fake_scan, sink);
  *order_error = sink.order_error;
  if (sink.direct >= 0) {
    close(sink.direct);
    sink.out = read_file("direct.out") + sink.out;
  }
  return {sink.out, sink.err, status};
}

TEST(ScanJobs, SameAsSerial) {
  const struct {
    const char* what;
    std::vector<std::string> names;
  } kCases[] = {
      {"empty list", {}},
      {"one file", {"a.c"}},
      {"fewer files than jobs", {"a.c", "b.c", "c.c"}},
      {"many files", {"f0",  "f1",  "f2",  "f3",  "f4",  "f5",  "f6",  "f7",  "f8",  "f9", "f10",
                      "f11", "f12", "f13", "f14", "f15", "f16", "f17", "f18", "f19", "f20"}},
      {"quiet files", {"quiet", "a", "quiet", "quiet", "b", "quiet"}},
      {"output larger than the pipe", {"a", "big:3000000", "b", "big:70000", "c", "big:1"}},
      // More than a pipe and the reader's ring for a worker (4 MB at most)
      // hold; ring sizes that are no multiple of a frame split headers.
      {"output larger than the pipe and the ring", {"a", "big:6000000", "b", "big:5000001", "c"}},
      {"fatal in the middle", {"a", "b", "c", "d", "fatal", "e", "f", "g", "h", "i", "j"}},
      {"fatal first", {"fatal", "a", "b", "c"}},
      {"fatal last", {"a", "b", "c", "fatal"}},
      {"fatal after big output", {"big:2500000", "x", "fatal", "big:2500000", "y"}},
      {"killed", {"a", "b", "killed", "c", "d"}},
  };
  struct mode {
    target to;
    std::vector<int> jobs;
  };
  const mode kModes[] = {{target::sink, {1, 2, 3, 4, 5, 6, 7, 8}},
                         {target::file, {1, 3, 8}},
                         {target::append, {2, 8}}};
  for (const auto& c : kCases) {
    run_result want = serial(c.names);
    for (const mode& m : kModes) {
      for (int jobs : m.jobs) {
        std::string order_error;
        run_result got = parallel(c.names, jobs, &order_error, m.to);
        SCOPED_TRACE(std::string(c.what) + ", jobs " + std::to_string(jobs) + ", target " +
                     std::to_string(static_cast<int>(m.to)));
        EXPECT_EQ("", order_error);
        EXPECT_EQ(want.status, got.status);
        EXPECT_TRUE(want.out == got.out)
            << "stdout: " << want.out.size() << " bytes wanted, " << got.out.size() << " got";
        EXPECT_EQ(want.err, got.err);
      }
    }
  }
}

TEST(ScanJobs, FatalStatusAndNothingLater) {
  std::string order_error;
  run_result got = parallel({"a", "fatal", "b"}, 3, &order_error);
  EXPECT_EQ(1, got.status);
  EXPECT_EQ("out a A\nout fatal FATAL\n", got.out);
  EXPECT_EQ("err a\nerr fatal\nvexscan: 'fatal' cannot open.\n", got.err);
}

TEST(ScanJobs, CallerOutputAndExitHandlersNotRepeated) {
  // Output buffered by the caller before the run goes out once, before the
  // files' output; the caller's exit handlers run once, in the caller, also
  // when a worker ends through fatal.
  temp_dir tmp;
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen("out", "w", stdout))
      _exit(99);
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    std::atexit([] { std::fputs("exit handler\n", stdout); });
    std::fputs("before\n", stdout);
    std::vector<const char*> paths = {"a", "b", "fatal", "c"};
    struct : scan_jobs_sink {
      void output(size_t, int fd, const char* data, size_t len) override {
        if (fd == 1)
          std::fwrite(data, 1, len, stdout);
      }
    } sink;
    int status = scan_jobs(paths, 2, fake_scan, sink);
    std::fputs("after\n", stdout);
    std::exit(status);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(1, WEXITSTATUS(status));
  EXPECT_EQ("before\nout a A\nout b B\nout fatal FATAL\nafter\nexit handler\n", read_file("out"));
}

// What the scans below print before each name: set in the caller after the
// spare worker is forked, so the spare knows it only from its settings.
std::string tag = "unset";

void tagged_scan(char* path) {
  std::printf("%s %s\n", tag.c_str(), path);
  if (std::strcmp(path, "fatal") == 0)
    fatal("'%s' cannot open.", path);
}

void set_tag(const std::string& settings) {
  if (settings == "die")
    fatal("cannot set up.");
  tag = settings;
}

TEST(ScanJobs, SpareWorkerTakesTheFirstFilesWithItsSettings) {
  const std::vector<std::vector<std::string>> kLists = {
      {"a"}, {"a", "b", "c", "d", "e"}, {"fatal", "b", "c"}, {"a", "b", "fatal", "d"}};
  for (const auto& names : kLists) {
    for (int jobs : {1, 3}) {
      SCOPED_TRACE(std::to_string(names.size()) + " files, jobs " + std::to_string(jobs) +
                   ", first " + names[0]);
      tag = "unset";
      scan_jobs_spare(tagged_scan, set_tag);
      tag = "set";
      scan_jobs_spare_settings("set");
      std::vector<const char*> paths;
      std::string want;
      for (const auto& n : names) {
        paths.push_back(n.c_str());
        want += "set " + n + "\n";
        if (n == "fatal")
          break;
      }
      collect sink;
      const int status = scan_jobs(paths, jobs, tagged_scan, sink);
      EXPECT_EQ("", sink.order_error);
      EXPECT_EQ(want, sink.out);
      EXPECT_EQ(want.find("fatal") == std::string::npos ? 0 : 1, status);
    }
  }
  // Every worker, the spare among them, has been reaped.
  EXPECT_EQ(-1, waitpid(-1, nullptr, WNOHANG));
}

TEST(ScanJobs, SpareWorkerEndedByItsSetupIsAWorkerThatStopped) {
  // Its message goes where a worker's would, its status is the run's, and
  // the caller's exit handlers do not run in it (they would write "exit
  // handler" twice).
  temp_dir tmp;
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen("out", "w", stdout))
      _exit(99);
    std::atexit([] { std::fputs("exit handler\n", stdout); });
    scan_jobs_spare(tagged_scan, set_tag);
    scan_jobs_spare_settings("die");
    std::vector<const char*> paths = {"a", "b"};
    collect sink;
    const int status = scan_jobs(paths, 1, tagged_scan, sink);
    std::printf("status %d, out [%s], err [%s]\n", status, sink.out.c_str(), sink.err.c_str());
    std::exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ("status 1, out [], err [vexscan: cannot set up.\n]\nexit handler\n", read_file("out"));
}

TEST(ScanJobs, SpareWorkerNotTakenEnds) {
  // Dropped without a run, or left by a run of another scan: either way it
  // ends and is reaped, and the run is as without it.
  scan_jobs_spare(tagged_scan, set_tag);
  scan_jobs_spare_drop();
  EXPECT_EQ(-1, waitpid(-1, nullptr, WNOHANG));
  scan_jobs_spare(tagged_scan, set_tag);
  std::vector<const char*> paths = {"quiet", "x"};
  collect sink;
  EXPECT_EQ(0, scan_jobs(paths, 2, fake_scan, sink));
  EXPECT_EQ("out x X\n", sink.out);
  EXPECT_EQ(-1, waitpid(-1, nullptr, WNOHANG));
}

}  // namespace
