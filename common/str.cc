/*
 * Provides bounded copy and formatting helpers that end the run rather than truncate, substring
 * search in five placement modes, and tab expansion for output. Both bounded helpers write at most
 * `size` bytes into the caller's buffer before deciding to exit.
 */
#include "common/str.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "common/message.h"

void strlimcpy(char* dst, const char* src, int size) {
  // Copying stops at the NUL. With a size of 0 or less nothing is copied and the whole source is
  // reported.
  for (int i = 0; i < size; ++i) {
    if ((dst[i] = src[i]) == '\0')
      return;
  }
  // The part of the source that did not fit starts at byte number size + 1.
  fatal("buffer overflow. strlimcpy(dist, '%s', %d).", size >= 0 ? src + size : src, size);
}

const char* str_locate(const char* s, const char* pattern, int mode) {
  size_t n = std::strlen(pattern);
  // LOC_EXACT is tested before the empty-pattern check, so an empty pattern matches an empty
  // string here and nothing in the other modes.
  if (mode == LOC_EXACT)
    return std::strcmp(s, pattern) == 0 ? s : nullptr;
  if (n == 0)
    return nullptr;
  size_t len = std::strlen(s);
  const char* p = s;
  if (mode == LOC_SUFFIX) {
    if (len < n)
      return nullptr;
    p = s + (len - n);
    return std::strncmp(p, pattern, n) == 0 ? p : nullptr;
  }
  if (mode == LOC_PREFIX)
    return std::strncmp(s, pattern, n) == 0 ? s : nullptr;
  const char* found = nullptr;
  // Every start position is tried. LOC_FIRST returns the first hit; LOC_LAST, and any mode value
  // not handled above, keeps the last one, so "aaa" with "aa" gives offset 1.
  for (; *p; ++p) {
    if (*p == *pattern && std::strncmp(p, pattern, n) == 0) {
      if (mode == LOC_FIRST)
        return p;
      found = p;
    }
  }
  return found;
}

int fmt_bounded(char* dst, int size, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(dst, size > 0 ? static_cast<size_t>(size) : 0, fmt, ap);
  va_end(ap);
  // n is the length the full text needs, so n equal to size means the NUL did not fit. A size of 0
  // or less always exits.
  if (n < 0 || n >= size) {
    std::fputs("This program exit because vsprintf(3) destroy memory.\n", stderr);
    std::fputs("You shoule install snprintf(3) instead.\n", stderr);
    std::exit(1);
  }
  return n;
}

void tabs_write_expanded(FILE* out, const char* line) {
  constexpr int kTabWidth = 8;
  int col = 0;
  for (const char* p = line; *p; ++p) {
    if (*p == '\t') {
      // The do-while writes at least one space, so a tab already at column 8 advances to 16.
      do {
        putc_unlocked(' ', out);
      } while (++col % kTabWidth != 0);
    } else {
      putc_unlocked(*p, out);
      ++col;
    }
  }
  putc_unlocked('\n', out);
}
