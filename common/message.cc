#include "common/message.h"

#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kNotice =
    "Copyright (c) the VESTRA authors.\n"
    "This is free software; you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

bool (*error_gate)() = nullptr;

// "<cmd_name>: <message>\n" in one write, so that the messages of processes
// that share standard error never interleave; unless the gate holds it back.
[[gnu::format(printf, 1, 0)]] void put_error(const char* fmt, va_list ap) {
  if (error_gate != nullptr && !error_gate())
    return;
  va_list again;
  va_copy(again, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, again);
  va_end(again);
  std::string line = std::string(cmd_name) + ": ";
  const size_t at = line.size();
  line.resize(at + static_cast<size_t>(n > 0 ? n : 0) + 1);
  std::vsnprintf(line.data() + at, line.size() - at, fmt, ap);
  line.back() = '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

[[noreturn]] [[gnu::format(printf, 2, 0)]] void vfatal(int status, const char* fmt, va_list ap) {
  put_error(fmt, ap);
  std::exit(status);
}

int fatal_status = 1;

// Set once the failure of standard output has been reported, so that the exit
// check stays quiet.
bool stdout_reported = false;

// The reason of a failure detected after the fact: errno, or EIO when errno no
// longer tells.
const char* write_reason(int err) { return std::strerror(err != 0 ? err : EIO); }

// Runs inside exit: must neither call exit nor fatal.
void stdout_close_at_exit() {
  if (stdout_reported)
    return;
  errno = 0;
  bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  int err = errno;
  if (!failed && std::fclose(stdout) != 0 && errno != EBADF) {
    // A delayed write error, told by the close. EBADF: descriptor 1 was
    // never open, and nothing was written to it.
    failed = true;
    err = errno;
  }
  if (failed) {
    std::fprintf(stderr, "%s: cannot write to standard output: %s\n", cmd_name, write_reason(err));
    _exit(fatal_status);  // the handlers registered after this one have run already
  }
}

}  // namespace

void message_set_fatal_status(int status) { fatal_status = status; }

void warning(const char* fmt, ...) {
  std::fflush(stdout);  // the warning comes after the lines it follows
  va_list ap;
  va_start(ap, fmt);
  std::fprintf(stderr, "%s: warning: ", cmd_name);
  std::vfprintf(stderr, fmt, ap);
  std::fputc('\n', stderr);
  va_end(ap);
}

void report_error(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  put_error(fmt, ap);
  va_end(ap);
}

void message_set_error_gate(bool (*gate)()) { error_gate = gate; }

void stdout_write_failed() {
  const int err = errno;
  stdout_reported = true;
  // What is still buffered cannot be written either: drop it rather than try
  // again at exit.
  __fpurge(stdout);
  fatal("cannot write to standard output: %s", write_reason(err));
}

void stdout_check_at_exit() { std::atexit(stdout_close_at_exit); }

void fatal(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vfatal(fatal_status, fmt, ap);
}

void fatal_code(int status, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vfatal(status, fmt, ap);
}

void show_version(const char* name, bool long_form) {
  if (name == nullptr)
    name = cmd_name;
  if (long_form) {
    std::printf("%s - OPAL VESTRA %s\n", name, VERSION_STRING);
    std::fputs(kNotice, stdout);
  } else {
    std::printf("%s\n", VERSION_STRING);
  }
  std::exit(0);
}

void nomem_fatal() { fatal("short of memory."); }
