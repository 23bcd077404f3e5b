#include "common/textbuf.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/message.h"

void (*textbuf_nomem)() = nomem_fatal;

namespace {

// Growth is linear in steps of at least 80 bytes for ordinary lines; past this
// capacity a step is at least the present capacity, so a line of many
// megabytes costs a logarithmic number of reallocations instead of one per
// 80 bytes (which would be quadratic in copying).
constexpr int kLinearLimit = 64 * 1024;
constexpr int kMaxCapacity = 0x7fffff00;  // sizes are ints

}  // namespace

textbuf* textbuf_open(int capacity) {
  if (capacity <= 0)
    capacity = 80;
  auto* sb = static_cast<textbuf*>(std::calloc(1, sizeof(textbuf)));
  if (sb == nullptr) {
    textbuf_nomem();
    return nullptr;
  }
  sb->start = static_cast<char*>(std::malloc(static_cast<size_t>(capacity) + 1));
  if (sb->start == nullptr) {
    std::free(sb);
    textbuf_nomem();
    return nullptr;
  }
  sb->size = capacity;
  sb->cur = sb->start;
  sb->end = sb->start + capacity;
  return sb;
}

void textbuf_close(textbuf* sb) {
  if (sb == nullptr)
    return;
  std::free(sb->start);
  std::free(sb);
}

void textbuf_grow(textbuf* sb, int n) {
  if (sb->failed)
    return;
  if (n < 80)
    n = 80;
  if (sb->size >= kLinearLimit && n < sb->size)
    n = sb->size;
  if (n > kMaxCapacity - sb->size) {
    if (sb->size >= kMaxCapacity) {
      sb->failed = 1;
      textbuf_nomem();
      return;
    }
    n = kMaxCapacity - sb->size;
  }
  int new_size = sb->size + n;
  long offset = sb->cur - sb->start;
  char* p = static_cast<char*>(std::realloc(sb->start, static_cast<size_t>(new_size) + 1));
  if (p == nullptr) {
    sb->failed = 1;
    textbuf_nomem();
    return;
  }
  sb->start = p;
  sb->cur = p + offset;
  sb->size = new_size;
  sb->end = p + new_size;
}

void textbuf_puts(textbuf* sb, const char* s) {
  size_t len = std::strlen(s);
  if (len > static_cast<size_t>(sb->end - sb->cur)) {
    if (len > static_cast<size_t>(kMaxCapacity)) {
      sb->failed = 1;
      textbuf_nomem();
      return;
    }
    textbuf_grow(sb, static_cast<int>(len));
    if (len > static_cast<size_t>(sb->end - sb->cur))
      return;
  }
  std::memcpy(sb->cur, s, len);
  sb->cur += len;
}

void textbuf_putn(textbuf* sb, int n) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", n);
  textbuf_puts(sb, digits);
}

int textbuf_unputc(textbuf* sb, int c) {
  if (sb->cur > sb->start &&
      static_cast<unsigned char>(sb->cur[-1]) == static_cast<unsigned char>(c)) {
    --sb->cur;
    return 1;
  }
  return 0;
}

char* textbuf_value(textbuf* sb) {
  *sb->cur = '\0';
  return sb->start;
}

void textbuf_trim(textbuf* sb) {
  while (sb->cur > sb->start && (sb->cur[-1] == ' ' || sb->cur[-1] == '\t')) *--sb->cur = '\0';
}

char* textbuf_fgets(textbuf* sb, FILE* stream, int flags) {
  if (!(flags & TEXTBUF_APPEND))
    textbuf_reset(sb);
  if (sb->failed) {  // storage failed before and the hook returned: read nothing more
    *sb->cur = '\0';
    return sb->start;
  }
  // getdelim takes the whole line, NUL bytes and all, at memchr speed from
  // the stream's buffer into its own; the line is then appended with the
  // buffer's usual growth steps. Its storage is kept for the next line.
  static char* line = nullptr;  // getdelim's buffer, alive until exit
  static size_t line_size = 0;
  errno = 0;
  ssize_t n = getdelim(&line, &line_size, '\n', stream);
  if (n < 0 && errno == ENOMEM)
    textbuf_nomem();
  const bool got_any = n > 0;
  const bool got_newline = got_any && line[n - 1] == '\n';
  if (got_any) {
    size_t len = static_cast<size_t>(n);
    while (static_cast<size_t>(sb->end - sb->cur) < len && !sb->failed) textbuf_grow(sb, 80);
    if (sb->failed) {
      // Storage failed and the hook returned: the text that fits.
      len = std::min(len, static_cast<size_t>(sb->end - sb->cur));
      std::memcpy(sb->cur, line, len);
      sb->cur += len;
      *sb->cur = '\0';
      return sb->start;
    }
    std::memcpy(sb->cur, line, len);
    sb->cur += len;
  }
  if (sb->cur == sb->start)
    return nullptr;
  *sb->cur = '\0';
  // A last line without its newline is returned as read, nothing stripped;
  // appending at end of input strips what the present text ends with.
  if ((flags & TEXTBUF_STRIPEOL) && (got_newline || !got_any)) {
    if (sb->cur[-1] == '\n')
      *--sb->cur = '\0';
    if (sb->cur > sb->start && sb->cur[-1] == '\r')
      *--sb->cur = '\0';
  }
  return sb->start;
}
