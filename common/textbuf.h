// A growable byte string with a line reader. The text runs from `start` to
// `cur`; the storage block is always `size` + 1 bytes, so the NUL written by
// textbuf_value and textbuf_fgets fits even when the text fills the capacity.
#pragma once

#include <cstdio>
#include <memory>

struct textbuf {
  char* start;
  char* end;  // start + size
  char* cur;  // one past the last byte of the text
  int size;
  int failed;  // a request for storage failed; growth is not tried again
};

inline constexpr int TEXTBUF_APPEND = 1;    // keep the present text, read after it
inline constexpr int TEXTBUF_STRIPEOL = 2;  // drop the final "\n" and one "\r" before it

// Called when storage cannot be had. Both programs leave it at its initial
// setting, which ends the run with "short of memory.".
extern void (*textbuf_nomem)();

// A capacity of 0 or less means 80. Null only when the hook returned.
textbuf* textbuf_open(int capacity);
void textbuf_close(textbuf* sb);

// Enlarges the capacity by at least n bytes (see textbuf.cc for the step).
void textbuf_grow(textbuf* sb, int n);

inline void textbuf_reset(textbuf* sb) {
  sb->cur = sb->start;
  sb->failed = 0;
}

inline void textbuf_putc(textbuf* sb, int c) {
  if (sb->cur >= sb->end) {
    textbuf_grow(sb, 80);
    if (sb->cur >= sb->end)
      return;  // growth failed and the hook returned
  }
  *sb->cur++ = static_cast<char>(c);
}

inline int textbuf_getlen(const textbuf* sb) { return static_cast<int>(sb->cur - sb->start); }

void textbuf_puts(textbuf* sb, const char* s);
void textbuf_putn(textbuf* sb, int n);
// Drops the last byte when it equals c: 1 when it did, else 0.
int textbuf_unputc(textbuf* sb, int c);
// The text as a C string; valid until the next operation that may grow `sb`.
char* textbuf_value(textbuf* sb);
void textbuf_trim(textbuf* sb);

// Reads one whole line, whatever bytes it holds (a NUL byte included), up to
// and including its newline. Returns `start`, or nullptr at end of input when
// nothing was read. The pointer lives until the next operation that may grow
// `sb`. Seen as a C string the line ends at its first NUL byte; the length read
// is textbuf_getlen(sb).
char* textbuf_fgets(textbuf* sb, FILE* stream, int flags);

struct textbuf_closer {
  void operator()(textbuf* sb) const { textbuf_close(sb); }
};
using textbuf_ptr = std::unique_ptr<textbuf, textbuf_closer>;
