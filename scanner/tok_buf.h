// The token reader's line buffer: the open file, read in large blocks into one
// buffer, handed out a line at a time. The lexer (tok.cc) reads characters
// through tok_next_char and moves the read position itself; nothing outside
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

struct tok_line_buffer {
  int fd = -1;
  unsigned char* buf = nullptr;  // cap + 1 + TOK_SLACK bytes: a NUL fits after the data
  size_t cap = 0;
  unsigned char* data_end = nullptr;   // end of the bytes read from the file
  unsigned char* next_line = nullptr;  // first byte after the current line's terminator
  off_t buf_off = 0;                   // file offset of buf[0]
  bool eof = true;                     // no more bytes will come from the file
  bool read_failed = false;            // eof came from a read error, not the end
  int read_errno = 0;                  // errno of the first failed read of this file
  bool whole = false;                  // buf holds all the file will ever give: no rereading
  bool whole_due = false;              // cannot be read twice: read whole before first use
  unsigned char* rp = nullptr;         // read position; null: the next request reads a line
  unsigned char* ep = nullptr;         // the NUL of the line whose end was delivered last
  unsigned char* saved_nl = nullptr;   // terminator bytes overwritten in the current line
  unsigned char* saved_cr = nullptr;
};

extern tok_line_buffer tok_lb;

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

// The read position, when there is one, lies inside the current line (its
// NUL included).
inline void tok_check_position() {
  TOK_CHECK(tok_lb.rp == nullptr ||
            (tok_line != nullptr && tok_lb.rp >= reinterpret_cast<const unsigned char*>(tok_line) &&
             tok_lb.rp <= tok_lb.data_end));
}

// Takes one character: a byte 1..255, '\n' at the end of the line (the first
// NUL of the line image), -1 at the end of the file.
inline int tok_next_char() {
  if (tok_lb.rp == nullptr && !tok_read_line())
    return -1;
  tok_check_position();
  const unsigned char c = *tok_lb.rp;
  if (c == '\0') {
    tok_lb.ep = tok_lb.rp;
    tok_lb.rp = nullptr;
    return '\n';
  }
  ++tok_lb.rp;
  return c;
}

// Steps back over the last character taken (the line end included).
inline void tok_unget_char() {
  if (tok_line == nullptr)
    return;
  if (tok_lb.rp != nullptr) {
    TOK_CHECK(tok_lb.rp > reinterpret_cast<const unsigned char*>(tok_line));
    --tok_lb.rp;
  } else {
    tok_lb.rp = tok_lb.ep;
  }
}

// The position of the last character taken.
inline const unsigned char* tok_last_taken() {
  return tok_lb.rp != nullptr ? tok_lb.rp - 1 : tok_lb.ep;
}
