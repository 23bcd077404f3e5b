#include "scanner/tag.h"

#include <cstdio>
#include <cstring>

#include "common/message.h"
#include "scanner/options.h"
#include "scanner/tok.h"

namespace {

// `s` padded with blanks to `width` columns, never cut (as "%-16s").
inline void put_padded(const char* s, size_t width) {
  size_t n = std::strlen(s);
  fwrite_unlocked(s, 1, n, stdout);
  for (; n < width; ++n) putc_unlocked(' ', stdout);
}

}  // namespace

// The bytes of printf("%-16s %4d %-16s %s\n", name, lineno, tok_path, image),
// written without interpreting a format for every tag: a run in symbol mode
// writes millions of these lines.
void put_tag(const char* name, int lineno, const char* line_image) {
  if (opt_no_tags)
    return;
  put_padded(name, 16);
  putc_unlocked(' ', stdout);
  if (lineno >= 0) {
    char digits[16];
    char* p = digits + sizeof digits;
    unsigned v = static_cast<unsigned>(lineno);
    do {
      *--p = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    size_t len = static_cast<size_t>(digits + sizeof digits - p);
    for (size_t n = len; n < 4; ++n) putc_unlocked(' ', stdout);
    fwrite_unlocked(p, 1, len, stdout);
  } else {
    std::fprintf(stdout, "%4d", lineno);  // never from a parser; kept exact all the same
  }
  putc_unlocked(' ', stdout);
  put_padded(tok_path, 16);
  putc_unlocked(' ', stdout);
  fputs_unlocked(line_image, stdout);
  putc_unlocked('\n', stdout);
  stdout_check();  // a flush just failed: stop here, errno tells why
}

void debug_trace(int level, const char* text) {
  if (!opt_debug)
    return;
  std::fprintf(stderr, "[%04d]", tok_lineno);
  for (int i = 0; i < level; ++i) std::fputs("    ", stderr);
  std::fprintf(stderr, "%s\n", text);
}
