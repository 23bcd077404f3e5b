// Small string helpers shared by both programs.
#pragma once

#include <cstdio>

// Copies src with its NUL into dst of `size` bytes, or ends the run with the
// buffer-overflow message when it does not fit (never truncates).
void strlimcpy(char* dst, const char* src, int size);

inline constexpr int LOC_FIRST = 0;   // first occurrence anywhere
inline constexpr int LOC_PREFIX = 1;  // only at the start
inline constexpr int LOC_LAST = 2;    // last occurrence anywhere
inline constexpr int LOC_SUFFIX = 3;  // only at the end
inline constexpr int LOC_EXACT = 4;   // the whole string

// Pointer to the match inside `s`, or nullptr.
const char* str_locate(const char* s, const char* pattern, int mode);
inline char* str_locate(char* s, const char* pattern, int mode) {
  return const_cast<char*>(str_locate(static_cast<const char*>(s), pattern, mode));
}

// snprintf into dst of `size` bytes; a text of `size` characters or more ends
// the run (status 1) without writing past dst. Returns the characters written.
[[gnu::format(printf, 3, 4)]] int fmt_bounded(char* dst, int size, const char* fmt, ...);

// Writes `line` with its tabs expanded to 8-column stops, then a newline.
void tabs_write_expanded(FILE* out, const char* line);
