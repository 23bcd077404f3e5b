/*
 * Formats warnings to standard error through vfprintf; warn prints only when opt_warning is set,
 * warn_always prints regardless.
 */
#include "scanner/warn.h"

#include <cstdarg>
#include <cstdio>

#include "scanner/options.h"

void warn(const char* fmt, ...) {
  if (!opt_warning)
    return;
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
}

void warn_always(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
}
