#include "common/message.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* kNotice =
    "Copyright (c) the VESTRA authors.\n"
    "This is free software; you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

[[noreturn]] [[gnu::format(printf, 2, 0)]] void vfatal(int status, const char* fmt, va_list ap) {
  std::fprintf(stderr, "%s: ", cmd_name);
  std::vfprintf(stderr, fmt, ap);
  std::fputc('\n', stderr);
  std::exit(status);
}

}  // namespace

void fatal(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vfatal(1, fmt, ap);
}

void fatal_code(int status, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vfatal(status, fmt, ap);
}

void show_version(const char* name, bool long_form) {
  if (name == nullptr) name = cmd_name;
  if (long_form) {
    std::printf("%s - OPAL VESTRA %s\n", name, VERSION_STRING);
    std::fputs(kNotice, stdout);
  } else {
    std::printf("%s\n", VERSION_STRING);
  }
  std::exit(0);
}

void nomem_fatal() { fatal("short of memory."); }
