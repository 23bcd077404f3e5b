/*
 * Tests message.cc in death tests, each run in a child process: the format and exit status of
 * fatal messages, the version printout, a failed standard output reported at once or at exit but
 * only once, report_error letting the run go on, and the error gate. Every expected message starts
 * with the name the test program defines as cmd_name.
 */
#include "common/message.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "testutil/testutil.h"

namespace {

TEST(MessageDeathTest, FatalFormatAndStatus) {
  EXPECT_EXIT(fatal("cannot open '%s'.", "btree"), testing::ExitedWithCode(1),
              "^vextest: cannot open 'btree'\\.\n$");
  EXPECT_EXIT(fatal_code(2, "syntax error in --langmap option."), testing::ExitedWithCode(2),
              "^vextest: syntax error in --langmap option\\.\n$");
  EXPECT_EXIT(fatal_code(0, "%d%%", 5), testing::ExitedWithCode(0), "^vextest: 5%\n$");
  // A message ending in a newline is followed by an empty line.
  EXPECT_EXIT(fatal("too long. '%s'\n", "p"), testing::ExitedWithCode(1),
              "^vextest: too long\\. 'p'\n\n$");
  EXPECT_EXIT(nomem_fatal(), testing::ExitedWithCode(1), "^vextest: short of memory\\.\n$");
}

TEST(MessageDeathTest, OutputBeforeFatalIsFlushed) {
  // Tag lines already written stay written: stdout is flushed by the exit.
  temp_dir tmp;
  std::string out = tmp.path() + "/out";
  // printf only buffers the line; the exit that fatal makes flushes it into the file before the
  // child ends.
  EXPECT_EXIT(
      {
        std::freopen(out.c_str(), "w", stdout);
        std::printf("line one\n");
        fatal("stop");
      },
      testing::ExitedWithCode(1), "^vextest: stop\n$");
  EXPECT_EQ("line one\n", read_file(out));
}

TEST(MessageDeathTest, ShowVersion) {
  temp_dir tmp;
  const struct {
    const char* name;
    bool long_form;
    std::string want_prefix;  // the whole output for the short form
    bool whole;
  } kCases[] = {
      {nullptr, false, "4.5\n", true},
      {"other", false, "4.5\n", true},
      {nullptr, true, "vextest - OPAL VESTRA 4.5\n", false},
      {"other", true, "other - OPAL VESTRA 4.5\n", false},
  };
  for (const auto& c : kCases) {
    std::string out = tmp.path() + "/version";
    EXPECT_EXIT(
        {
          std::freopen(out.c_str(), "w", stdout);
          show_version(c.name, c.long_form);
        },
        testing::ExitedWithCode(0), "^$");
    std::string got = read_file(out);
    if (c.whole) {
      EXPECT_EQ(c.want_prefix, got) << c.long_form;
    } else {
      // The long form is checked by its first line only, and a notice must follow it.
      EXPECT_EQ(c.want_prefix, got.substr(0, c.want_prefix.size())) << c.want_prefix;
      EXPECT_GT(got.size(), c.want_prefix.size()) << "the notice follows";
    }
  }
}

// Standard output of the death test's child: a full device, a pipe whose
// reader is gone (SIGPIPE ignored, so the write fails with EPIPE), a file.
void stdout_to_full() { std::freopen("/dev/full", "w", stdout); }
void stdout_to_broken_pipe() {
  std::signal(SIGPIPE, SIG_IGN);
  int p[2];
  if (pipe(p) != 0)
    std::abort();
  close(p[0]);
  dup2(p[1], STDOUT_FILENO);
  close(p[1]);
}
// A relative name: the file lands in the working directory, where the test process reads it back
// after the children.
void stdout_to_file() { std::freopen("out", "w", stdout); }

TEST(MessageDeathTest, FailedWriteOfStandardOutput) {
  temp_dir tmp;
  const std::string kFull = "^vextest: cannot write to standard output: No space left on device\n$";
  const struct {
    const char* name;
    std::function<void()> run;  // ends the process
    int status;
    std::string err;  // regular expression for the whole of standard error
  } kCases[] = {
      {"flush fails, then checked",
       [] {
         // The flush fails on the full device and sets the stream's error flag, which stdout_check
         // finds.
         stdout_to_full();
         std::printf("x\n");
         std::fflush(stdout);
         stdout_check();
         std::exit(0);
       },
       1, kFull},
      {"reader gone",
       [] {
         stdout_to_broken_pipe();
         std::printf("x\n");
         std::fflush(stdout);
         stdout_check();
         std::exit(0);
       },
       1, "^vextest: cannot write to standard output: Broken pipe\n$"},
      {"written, checked",
       [] {
         stdout_to_file();
         std::printf("x\n");
         std::fflush(stdout);
         stdout_check();
         std::exit(0);
       },
       0, "^$"},
      {"buffered until exit, flush fails",
       [] {
         // Registered before the redirection; the line stays buffered until exit, where the
         // registered check finds the failure and exits with status 1 although the child asked for
         // 0.
         stdout_check_at_exit();
         stdout_to_full();
         std::printf("x\n");
         std::exit(0);
       },
       1, kFull},
      {"buffered until exit, written",
       [] {
         stdout_check_at_exit();
         stdout_to_file();
         std::printf("x\n");
         std::exit(0);
       },
       0, "^$"},
      {"nothing written to a closed descriptor",
       [] {
         stdout_check_at_exit();
         // Descriptor 1 is closed and nothing was written, so the close at exit fails with EBADF
         // and stays quiet.
         close(STDOUT_FILENO);
         std::exit(0);
       },
       0, "^$"},
      {"reported once, not again at exit",
       [] {
         stdout_check_at_exit();
         // stdout_check reports the failure and marks it reported, so the check at exit, run by
         // fatal's exit, adds no second message.
         stdout_to_full();
         std::printf("x\n");
         std::fflush(stdout);
         stdout_check();
         std::exit(0);
       },
       1, kFull},
      {"a fatal error, then the flush at exit fails",
       [] {
         stdout_check_at_exit();
         // The fatal message comes first; the buffered line then fails at the flush during exit,
         // and that failure is reported as well.
         stdout_to_full();
         std::printf("x\n");
         fatal("stop");
       },
       1, "^vextest: stop\nvextest: cannot write to standard output: No space left on device\n$"},
      {"the version printout",
       [] {
         stdout_check_at_exit();
         stdout_to_full();
         // show_version exits with 0, but its line only reaches the full device at exit, so the
         // status turns into 1.
         show_version(nullptr, false);
       },
       1, kFull},
  };
  for (const auto& c : kCases) {
    EXPECT_EXIT(c.run(), testing::ExitedWithCode(c.status), c.err) << c.name;
  }
  // Both cases that write to the file leave the same line, whichever ran last.
  EXPECT_EQ("x\n", read_file("out")) << "written at exit";
}

TEST(Message, ReportErrorGoesOn) {
  captured got = capture([] { report_error("cannot read '%s': %s", "d.c", "Is a directory"); });
  EXPECT_EQ("", got.out);
  EXPECT_EQ("vextest: cannot read 'd.c': Is a directory\n", got.err);
}

// Processes failing for one cause tell it once: the gate lets the first
// message through, and fatal() still ends the run when it holds one back.
TEST(MessageDeathTest, GateTellsTheFirstErrorOnly) {
  // A static counter keeps the lambda capture-free, so it converts to the plain function pointer
  // the gate takes.
  static int asked = 0;
  auto first_only = [] { return asked++ == 0; };
  captured got = capture([&] {
    message_set_error_gate(first_only);
    report_error("cannot write '%s': %s.", "a.db", "No space left on device");
    report_error("cannot write '%s': %s.", "b.db", "No space left on device");
    message_set_error_gate(nullptr);
  });
  EXPECT_EQ("vextest: cannot write 'a.db': No space left on device.\n", got.err);
  // A gate that refuses everything silences fatal, yet the run still ends with the fatal status.
  EXPECT_EXIT(
      {
        message_set_error_gate([] { return false; });
        fatal("held back");
      },
      testing::ExitedWithCode(1), "^$");
}

}  // namespace
