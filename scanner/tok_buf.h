// The token reader's line buffer: the open file, read in large blocks into one
// buffer, handed out a line at a time, and the cursor through which the lexer
// (tok.cc) takes the current line's bytes. The buffer's own state is private
// to tok_buf.cc; the lexer sees only the cursor's functions. Nothing outside
// the token reader includes this header.
//
// The current line is NUL-terminated in place (its "\n", and a "\r" before
// it, are overwritten) and tok_line points at it; the terminator bytes are put
// back when the reader moves on, so the buffer always holds the file's bytes
// and the look-ahead of tok_peek_char reads the following lines straight from
// it. The line's storage never moves while it is current: the buffer is
// compacted or grown only when the next line is read.
#pragma once

#include <sys/types.h>

#include <cassert>
#include <cstddef>

#include "scanner/tok.h"

// Bytes allocated past the capacity and its NUL, so that the lexer's scans
// may load 16 bytes from any position up to a line's terminating NUL. All of
// them are initialized.
inline constexpr size_t TOK_SLACK = 16;

// tok_open and tok_rewind for the line buffer: the file, the line, the line
// number and the path. The lexer's own state is reset by its callers.
bool tok_buf_open(const char* path);
bool tok_buf_open_memory(const char* path, const char* data, size_t len);
void tok_buf_rewind();

// Makes the next line of the file current (tok_line, tok_lineno and the read
// position at its start): its bytes up to the newline, whatever they are (a
// NUL byte included). False at the end of the file.
bool tok_read_line();

// The raw bytes after the current line (its terminator excluded): the first
// one, or with `immediate` 0 the first that is not white space (line ends
// included); -1 at the end of the file. Nothing moves.
int tok_peek_raw(int immediate);

// The reader's own rules are checked in debug builds (no optimization) and in
// sanitized ones (the sanitized test suite, the fuzz targets); an optimized
// build pays nothing for them.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOK_SANITIZED 1
#endif
#endif
#if !defined(__OPTIMIZE__) || defined(__SANITIZE_ADDRESS__) || defined(TOK_SANITIZED)
inline constexpr bool TOK_CHECKS = true;
#define TOK_CHECK(cond) assert(cond)
#else
inline constexpr bool TOK_CHECKS = false;
#define TOK_CHECK(cond) ((void)0)
#endif

// Where the lexer stands. Written by tok_buf.cc when a line is read and on
// open, rewind and close, and by the inline functions below; no other file
// touches the fields.
struct tok_cursor_state {
  const unsigned char* rp = nullptr;   // read position; null: the next take reads a line
  const unsigned char* ep = nullptr;   // the NUL of the line whose end was taken last
  const unsigned char* end = nullptr;  // the current line's last NUL; kept for the checks only
};

extern tok_cursor_state tok_cursor;

// The read position, when there is one, lies inside the current line (its
// NUL included).
inline void tok_check_position() {
  TOK_CHECK(tok_cursor.rp == nullptr ||
            (tok_line != nullptr &&
             tok_cursor.rp >= reinterpret_cast<const unsigned char*>(tok_line) &&
             tok_cursor.rp <= tok_cursor.end));
}

// Takes the character at `p`, which a scan from tok_pos() stopped at, and
// what lies before it: its byte 1..255, or 0 when `p` is the line's first
// NUL (the line end is taken).
inline int tok_take_at(const unsigned char* p) {
  TOK_CHECK(tok_cursor.rp != nullptr && p >= tok_cursor.rp && p <= tok_cursor.end);
  const unsigned char c = *p;
  if (c == '\0') {
    tok_cursor.ep = p;
    tok_cursor.rp = nullptr;
    return 0;
  }
  tok_cursor.rp = p + 1;
  return c;
}

// Takes one character: a byte 1..255, '\n' at the end of the line (the first
// NUL of the line image), -1 at the end of the file.
inline int tok_next_char() {
  if (tok_cursor.rp == nullptr && !tok_read_line())
    return -1;
  const int c = tok_take_at(tok_cursor.rp);
  return c != 0 ? c : '\n';
}

// Steps back over the last character taken (the line end included).
inline void tok_unget_char() {
  if (tok_line == nullptr)
    return;
  if (tok_cursor.rp != nullptr) {
    TOK_CHECK(tok_cursor.rp > reinterpret_cast<const unsigned char*>(tok_line));
    --tok_cursor.rp;
  } else {
    tok_cursor.rp = tok_cursor.ep;
  }
}

// The next character as tok_next_char would take it, without taking it; only
// while the read position is inside a line.
inline int tok_peek_byte() {
  TOK_CHECK(tok_cursor.rp != nullptr);
  tok_check_position();
  return *tok_cursor.rp != '\0' ? *tok_cursor.rp : '\n';
}

// The read position, for the lexer's own scans of the line; they stop at its
// first NUL, past which the buffer's slack lets them load. nullptr when the
// line's end has been taken (or no line was read yet).
inline const unsigned char* tok_pos() { return tok_cursor.rp; }

// The same, making the next line current first when the last one's end has
// been taken; nullptr at the end of the file.
inline const unsigned char* tok_scan_pos() {
  if (const unsigned char* p = tok_cursor.rp)
    return p;
  return tok_read_line() ? tok_cursor.rp : nullptr;
}

// Takes the bytes from the read position up to `p`, found by a scan from
// tok_pos(): at most up to the line's first NUL, whose line end stays to be
// taken.
inline void tok_advance(const unsigned char* p) {
  TOK_CHECK(tok_cursor.rp != nullptr && p >= tok_cursor.rp);
  tok_cursor.rp = p;
  tok_check_position();
}

// The position of the last character taken.
inline const unsigned char* tok_last_taken() {
  return tok_cursor.rp != nullptr ? tok_cursor.rp - 1 : tok_cursor.ep;
}
