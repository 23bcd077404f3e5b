#include "scanner/tok.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__) && !defined(TOK_SCALAR)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/str.h"
#include "common/textbuf.h"
#include "scanner/reserved.h"

// Written only by this module (tok_open, tok_rewind, tok_next); the parsers
// read them. The modes are written by the parsers and the run loop.
char tok_token[TOK_MAX];
char tok_path[TOK_MAX];
int tok_lineno = 0;
const char* tok_line = nullptr;
int tok_last = 0;
bool tok_newline_mode = false;
bool tok_sharp_mode = false;
bool tok_scope_mode = false;
bool tok_yacc_mode = false;
size_t tok_unseekable_limit = size_t{256} << 20;
tok_read_fn tok_read = ::read;

namespace {

// How the file is read: large blocks into one buffer of our own, lines found
// with a 16-byte scan (find_newline). The current line is NUL-terminated in
// place (its "\n", and a "\r" before it, are overwritten) and tok_line points
// at it; the terminator
// bytes are put back when the reader moves on, so the buffer always holds the
// file's bytes and the look-ahead of tok_peek_char reads the following lines
// straight from it. The line's storage never moves while it is current: the
// buffer is compacted or grown only when the next line is read.

constexpr size_t kBlock = 256 * 1024;  // initial capacity; kept between files
// Bytes allocated past the capacity and its NUL, so that the scans below may
// load 16 bytes from any position up to a line's terminating NUL.
constexpr size_t kSlack = 16;

enum : unsigned char {
  kSpace = 1,        // white space of the "C" locale, line end included
  kInlineBlank = 2,  // blank, tab, form feed: what newline mode skips
  kWord = 4,         // letter, digit, '_', byte >= 128
  kNumber = 8,       // letter, digit, '.'
  kWordStart = 16,   // letter, '_', byte >= 128
};

constexpr std::array<unsigned char, 256> make_classes() {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    unsigned char k = 0;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') k |= kSpace;
    if (c == ' ' || c == '\t' || c == '\f') k |= kInlineBlank;
    if (alpha || digit || c == '_' || c >= 128) k |= kWord;
    if (alpha || digit || c == '.') k |= kNumber;
    if (alpha || c == '_' || c >= 128) k |= kWordStart;
    t[static_cast<size_t>(c)] = k;
  }
  return t;
}
constexpr std::array<unsigned char, 256> kClass = make_classes();

inline bool is_class(unsigned char c, unsigned char k) { return (kClass[c] & k) != 0; }

struct reader {
  int fd = -1;
  unsigned char* buf = nullptr;        // cap + 1 + kSlack bytes: a NUL fits after the data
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
  bool pending = false;  // a token given back by tok_pushback
  char pending_text[TOK_MAX] = {};
};

reader R;

// Storage for the buffer; a failure ends the run through the string buffer's
// hook. Should the hook return, the caller treats it as the end of the file.
// The first '\n' in [s, end), or nullptr. Lines are short, so an inline
// 16-byte scan beats a library call per line; it may load up to 15 bytes past
// `end`, which stay inside the buffer's capacity and slack, all of them
// initialized (the buffer is cleared when allocated and when grown).
inline unsigned char* find_newline(unsigned char* s, unsigned char* end) {
#if defined(__SSE2__) && !defined(TOK_SCALAR)
  const __m128i nl = _mm_set1_epi8('\n');
  for (; s < end; s += 16) {
    const unsigned m = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), nl)));
    if (m != 0) {
      unsigned char* q = s + __builtin_ctz(m);
      return q < end ? q : nullptr;
    }
  }
  return nullptr;
#else
  return static_cast<unsigned char*>(std::memchr(s, '\n', static_cast<size_t>(end - s)));
#endif
}

bool grow_buffer(size_t new_cap) {
  auto* p = static_cast<unsigned char*>(std::realloc(R.buf, new_cap + 1 + kSlack));
  if (p == nullptr) {
    textbuf_nomem();
    return false;
  }
  R.data_end = p + (R.data_end - R.buf);
  R.next_line = p + (R.next_line - R.buf);
  R.buf = p;
  std::memset(p + R.cap + 1, 0, new_cap - R.cap + kSlack);
  R.cap = new_cap;
  return true;
}

// Reads more of the file into [data_end, buf + cap). False at end of file or
// on a read error (which counts as the end).
bool fill() {
  for (;;) {
    ssize_t n = tok_read(R.fd, R.data_end, R.buf + R.cap - R.data_end);
    if (n > 0) {
      R.data_end += n;
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      R.read_failed = true;
      if (R.read_errno == 0)
        R.read_errno = errno;
    }
    R.eof = true;
    return false;
  }
}

// A file that cannot be read twice, read to its end into the buffer, which
// grows as needed; read_line never compacts it then (eof is set), so its bytes
// stay for tok_rewind and peek_raw. Past tok_unseekable_limit bytes, what was
// read up to the limit is kept and the rest counts as a read error. Called
// before the first byte is used, when no pointer into the buffer is held.
void read_whole() {
  for (;;) {
    if (static_cast<size_t>(R.data_end - R.buf) > tok_unseekable_limit) {
      R.data_end = R.buf + tok_unseekable_limit;
      R.read_failed = R.eof = true;
      if (R.read_errno == 0)
        R.read_errno = EFBIG;
      return;
    }
    if (R.data_end == R.buf + R.cap &&
        !grow_buffer(std::min(R.cap * 2, tok_unseekable_limit + 1))) {
      R.eof = true;
      return;
    }
    if (!fill())
      return;
  }
}

// Done on the first use rather than in tok_open: a file that no parser reads
// (no language) is not read at all, as a regular one.
inline void read_whole_if_due() {
  if (R.whole_due) {
    R.whole_due = false;
    read_whole();
    R.whole = true;
  }
}

void restore_terminator() {
  if (R.saved_nl != nullptr) *R.saved_nl = '\n';
  if (R.saved_cr != nullptr) *R.saved_cr = '\r';
  R.saved_nl = R.saved_cr = nullptr;
}

// Makes the next line of the file current: its bytes up to the newline,
// whatever they are (a NUL byte included). False at the end of the file.
bool read_line() {
  restore_terminator();
  if (R.next_line == nullptr) return false;  // no file open
  read_whole_if_due();
  unsigned char* s = R.next_line;
  unsigned char* nl = find_newline(s, R.data_end);
  while (nl == nullptr && !R.eof) {
    if (R.data_end == R.buf + R.cap) {
      if (s != R.buf) {
        // Leaving the previous line: its storage may be reused now.
        const size_t keep = R.data_end - s;
        std::memmove(R.buf, s, keep);
        R.buf_off += s - R.buf;
        s = R.next_line = R.buf;
        R.data_end = R.buf + keep;
      } else {
        // A line longer than the buffer: double it, so a huge line costs a
        // logarithmic number of copies.
        const size_t off = s - R.buf;
        if (!grow_buffer(R.cap * 2)) {
          R.eof = true;
          break;
        }
        s = R.buf + off;
      }
    }
    unsigned char* from = R.data_end;
    if (!fill()) break;
    nl = find_newline(from, R.data_end);
  }
  if (nl == nullptr) {
    if (s == R.data_end) {
      R.next_line = s;
      R.rp = nullptr;
      tok_line = nullptr;
      return false;
    }
    // A last line without a newline is delivered as it is.
    *R.data_end = '\0';
    R.next_line = R.data_end;
  } else {
    *nl = '\0';
    R.saved_nl = nl;
    if (nl > s && nl[-1] == '\r') {
      nl[-1] = '\0';
      R.saved_cr = nl - 1;
    }
    R.next_line = nl + 1;
  }
  ++tok_lineno;
  tok_line = reinterpret_cast<const char*>(s);
  R.rp = s;
  return true;
}

// The first byte from p on that is not a word character (letter, digit,
// '_', byte >= 128), and the first that is not skipped white space: blank,
// tab and form feed, and with `all` also newline, vertical tab and carriage
// return. Both stop at the line's NUL. With SSE2 they classify 16 bytes at a
// time, so that the end of a word or a gap costs no mispredicted branch per
// byte; the loads may look past the NUL into the buffer's slack.
// Building with -DTOK_SCALAR selects the plain byte loops, for comparison.
#if defined(__SSE2__) && !defined(TOK_SCALAR)
inline __m128i in_range(__m128i v, char lo, char count) {
  const __m128i shifted = _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(-128 - lo)));
  return _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-128 + count)));
}

inline unsigned char* skip_word(unsigned char* p) {
  for (;;) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i letter = in_range(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 26);
    const __m128i digit = in_range(v, '0', 10);
    const __m128i under = _mm_cmpeq_epi8(v, _mm_set1_epi8('_'));
    const __m128i high = _mm_cmplt_epi8(v, _mm_setzero_si128());
    const __m128i word = _mm_or_si128(_mm_or_si128(letter, digit), _mm_or_si128(under, high));
    const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(word)) & 0xffffu;
    if (other != 0) return p + __builtin_ctz(other);
    p += 16;
  }
}

inline unsigned char* skip_blanks(unsigned char* p, bool all) {
  for (;;) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i blank = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
    if (all) {
      blank = _mm_or_si128(blank, in_range(v, '\t', 5));  // \t \n \v \f \r
    } else {
      blank = _mm_or_si128(blank, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')),
                                               _mm_cmpeq_epi8(v, _mm_set1_epi8('\f'))));
    }
    const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(blank)) & 0xffffu;
    if (other != 0) return p + __builtin_ctz(other);
    p += 16;
  }
}
// The first byte from p that is the line's NUL (or a NUL inside the line),
// `x` or `y`: the end of a literal's plain run, or of a comment's.
inline unsigned char* scan_until(unsigned char* p, unsigned char x, unsigned char y) {
  const __m128i vx = _mm_set1_epi8(static_cast<char>(x));
  const __m128i vy = _mm_set1_epi8(static_cast<char>(y));
  for (;;) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, vx), _mm_cmpeq_epi8(v, vy)));
    const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (m != 0) return p + __builtin_ctz(m);
    p += 16;
  }
}
#else
inline unsigned char* scan_until(unsigned char* p, unsigned char x, unsigned char y) {
  while (*p != '\0' && *p != x && *p != y) ++p;
  return p;
}

inline unsigned char* skip_word(unsigned char* p) {
  while (is_class(*p, kWord)) ++p;
  return p;
}

inline unsigned char* skip_blanks(unsigned char* p, bool all) {
  const unsigned char k = all ? kSpace : kInlineBlank;
  while (is_class(*p, k)) ++p;
  return p;
}
#endif

// Takes one character: a byte 1..255, '\n' at the end of the line (the first
// NUL of the line image), -1 at the end of the file.
inline int next_char() {
  if (R.rp == nullptr && !read_line()) return -1;
  const unsigned char c = *R.rp;
  if (c == '\0') {
    R.ep = R.rp;
    R.rp = nullptr;
    return '\n';
  }
  ++R.rp;
  return c;
}

// Steps back over the last character taken (the line end included).
inline void unget_char() {
  if (tok_line == nullptr) return;
  if (R.rp != nullptr) {
    --R.rp;
  } else {
    R.rp = R.ep;
  }
}

// The position of the last character taken.
inline const unsigned char* last_taken() { return R.rp != nullptr ? R.rp - 1 : R.ep; }

// Only white space before the last character taken on its line.
bool at_line_start() {
  if (tok_line == nullptr) return false;
  const unsigned char* p = last_taken();
  for (auto* q = reinterpret_cast<const unsigned char*>(tok_line); q < p; ++q) {
    if (!is_class(*q, kSpace)) return false;
  }
  return true;
}

// The byte after the current position as tok_peek_char(1) sees it while the
// read position is inside a line: the line end shows as '\n'.
inline int peek_in_line() { return *R.rp != '\0' ? *R.rp : '\n'; }

// Looks at the raw bytes after the current line (its terminator excluded):
// the first one, or with `immediate` 0 the first that is not white space
// (line ends included); -1 at the end of the file. Nothing moves: more of
// the file is read into free space at the end of the buffer, or, when there
// is none, straight from the file at the right offset.
int peek_raw(int immediate) {
  if (R.next_line == nullptr) return -1;
  read_whole_if_due();
  const unsigned char* p = R.next_line;
  for (;;) {
    for (; p < R.data_end; ++p) {
      if (immediate || !is_class(*p, kSpace)) return *p;
    }
    if (R.eof) return -1;
    if (R.data_end < R.buf + R.cap) {
      if (!fill()) return -1;
      continue;
    }
    off_t off = R.buf_off + (p - R.buf);
    unsigned char chunk[4096];
    for (;;) {
      ssize_t n = ::pread(R.fd, chunk, immediate ? 1 : sizeof chunk, off);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && R.read_errno == 0)
        R.read_errno = errno;
      if (n <= 0) return -1;
      for (ssize_t i = 0; i < n; ++i) {
        if (immediate || !is_class(chunk[i], kSpace)) return chunk[i];
      }
      off += n;
    }
  }
}

// Copies a word of `len` bytes after an optional one-byte prefix into
// tok_token. A word longer than tok_token holds (511 characters) is cut
// there; the caller has already skipped the rest of it, so the scan goes on
// after the whole word. Short words, nearly all of them, are copied with two
// overlapping fixed-size moves instead of a call.
inline size_t set_token(char prefix, const unsigned char* word, size_t len) {
  char* dst = tok_token;
  if (prefix != '\0') *dst++ = prefix;
  const size_t room = static_cast<size_t>(tok_token + TOK_MAX - 1 - dst);
  if (len > room) len = room;
  if (len >= 8 && len <= 16) {
    std::memcpy(dst, word, 8);
    std::memcpy(dst + len - 8, word + len - 8, 8);
  } else if (len >= 4 && len < 8) {
    std::memcpy(dst, word, 4);
    std::memcpy(dst + len - 4, word + len - 4, 4);
  } else if (len < 4) {
    for (size_t i = 0; i < len; ++i) dst[i] = static_cast<char>(word[i]);
  } else {
    std::memcpy(dst, word, len);
  }
  dst[len] = '\0';
  return static_cast<size_t>(dst + len - tok_token);
}

inline void set_pair(char a, int b) {
  tok_token[0] = a;
  tok_token[1] = static_cast<char>(b);
  tok_token[2] = '\0';
}

inline bool wanted(const char* interested, int c) {
  if (interested == nullptr) return true;
  for (const char* s = interested; *s != '\0'; ++s) {
    if (static_cast<unsigned char>(*s) == c) return true;
  }
  return false;
}

// A literal opened by `quote` (already taken): up to the same quote or the end
// of the file; a backslash takes the next character whatever it is; a literal
// opened by an apostrophe also ends with its line, taking the line end.
void skip_literal(int quote) {
  for (;;) {
    if (R.rp != nullptr) R.rp = scan_until(R.rp, static_cast<unsigned char>(quote), '\\');
    const int c = next_char();
    if (c == -1 || c == quote) return;
    if (c == '\\') {
      next_char();  // -1 here ends the literal on the next round
    } else if (c == '\n' && quote == '\'') {
      return;
    }
  }
}

// After "/*": up to the next "*/" or the end of the file. A '*' at the end of
// a line does not close with a '/' beginning the next one.
void skip_block_comment() {
  for (;;) {
    if (R.rp == nullptr && !read_line()) return;
    // One pass to the first '*' or the line's NUL, again after a lone '*'.
    unsigned char* p = scan_until(R.rp, '*', '*');
    while (*p == '*' && p[1] != '/') p = scan_until(p + 1, '*', '*');
    if (*p == '*') {
      R.rp = p + 2;
      return;
    }
    R.ep = p;  // the line end is taken
    R.rp = nullptr;
  }
}

}  // namespace

bool tok_open(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  if (R.buf == nullptr) {
    R.buf = static_cast<unsigned char*>(std::calloc(kBlock + 1 + kSlack, 1));
    if (R.buf == nullptr) {
      textbuf_nomem();
      ::close(fd);
      return false;
    }
    R.cap = kBlock;
  }
  if (R.fd >= 0) ::close(R.fd);
  R.fd = fd;
  strlimcpy(tok_path, path, TOK_MAX);
  R.data_end = R.next_line = R.buf;
  R.buf_off = 0;
  R.eof = R.read_failed = false;
  R.read_errno = 0;
  R.whole = R.whole_due = false;
  R.rp = R.ep = nullptr;
  R.saved_nl = R.saved_cr = nullptr;
  R.pending = false;
  tok_line = nullptr;
  tok_lineno = 0;
  tok_newline_mode = tok_sharp_mode = tok_scope_mode = tok_yacc_mode = false;
  // A regular file is read in blocks and reread from its start by tok_rewind;
  // anything else is looked at first.
  struct stat st;
  if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) {
      // Every read would fail: none is made, and the file reads as empty.
      R.read_errno = EISDIR;
      R.read_failed = R.eof = R.whole = true;
    } else if (::lseek(fd, 0, SEEK_CUR) < 0) {
      R.whole_due = true;
    }
  }
  return true;
}

int tok_read_error() { return R.read_errno; }

const unsigned char* tok_file_bytes(size_t* len) {
  // Only before the first line is taken: the buffer still starts at offset 0
  // and no terminator has been written into it.
  if (R.fd < 0 || R.buf_off != 0 || R.next_line != R.buf || R.rp != nullptr) return nullptr;
  read_whole_if_due();
  while (!R.eof && R.data_end < R.buf + R.cap) fill();
  if (!R.eof) {
    // Full: one more byte tells whether the file ends exactly here.
    unsigned char probe;
    ssize_t n;
    do {
      n = ::pread(R.fd, &probe, 1, R.data_end - R.buf);
    } while (n < 0 && errno == EINTR);
    if (n != 0) return nullptr;
  }
  *len = static_cast<size_t>(R.data_end - R.buf);
  return R.buf;
}

void tok_rewind() {
  if (R.fd < 0) return;
  restore_terminator();
  if (R.whole || R.whole_due || (R.buf_off == 0 && R.eof && !R.read_failed)) {
    // The whole file is still in the buffer, byte for byte (or nothing of
    // it has been read yet).
    R.next_line = R.buf;
  } else {
    ::lseek(R.fd, 0, SEEK_SET);
    R.data_end = R.next_line = R.buf;
    R.buf_off = 0;
    R.eof = R.read_failed = false;
  }
  R.rp = R.ep = nullptr;
  R.pending = false;
  tok_line = nullptr;
  tok_lineno = 0;
}

void tok_close() {
  if (R.fd >= 0) ::close(R.fd);
  R.fd = -1;
  // The buffer of ordinary size stays for the next file (one allocation per
  // run); one grown for a huge line goes back.
  if (R.cap > kBlock) {
    std::free(R.buf);
    R.buf = nullptr;
    R.cap = 0;
  }
  R.data_end = R.next_line = nullptr;
  R.rp = R.ep = nullptr;
  R.saved_nl = R.saved_cr = nullptr;
  R.eof = true;
  R.whole = R.whole_due = false;
  R.pending = false;
  tok_line = nullptr;
}

void tok_pushback() {
  // A flag, not an empty text, marks the pending token, so that punctuation
  // given back before any word was read is not lost.
  strlimcpy(R.pending_text, tok_token, TOK_MAX);
  R.pending = true;
}

int tok_peek_char(int immediate) {
  if (R.rp != nullptr) {
    if (immediate) return peek_in_line();
    unsigned char* p = R.rp;
    while (is_class(*p, kSpace)) ++p;
    R.rp = p;  // the white space stays taken, as the reader's own skip would
    if (*p != '\0') return *p;
    R.ep = p;  // the line end was reached and stepped back over
  }
  return peek_raw(immediate);
}

bool tok_at_column0() {
  return tok_line != nullptr && last_taken() == reinterpret_cast<const unsigned char*>(tok_line);
}

int tok_next(const char* interested, tok_lookup lookup) {
  if (R.pending) {
    std::memcpy(tok_token, R.pending_text, TOK_MAX);
    R.pending = false;
    return tok_last;
  }
  bool directive = false;
  bool percent = false;
  const bool skip_all = !tok_newline_mode;
  for (;;) {
    // White space, within lines and (unless in newline mode) across them.
    int c;
    for (;;) {
      if (R.rp == nullptr && !read_line()) {
        c = -1;
        break;
      }
      unsigned char* p = skip_blanks(R.rp, skip_all);
      if (*p == '\0') {
        R.ep = p;
        R.rp = nullptr;
        if (tok_newline_mode) {
          c = '\n';
          break;
        }
        continue;
      }
      c = *p;
      R.rp = p + 1;
      break;
    }
    if (c == -1) return tok_last = TOK_EOF;
    if (c == '\n') return tok_last = '\n';

    switch (c) {
      case '"':
      case '\'':
        skip_literal(c);
        directive = percent = false;
        continue;
      case '/': {
        const int d = next_char();
        if (d == '/') {
          // The line end stays, for newline mode's token.
          R.rp = scan_until(R.rp, '\0', '\0');
        } else if (d == '*') {
          skip_block_comment();
        } else if (d != -1) {
          unget_char();
        }
        directive = percent = false;
        continue;
      }
      case '\\':
        next_char();  // a line end here joins the next line
        directive = percent = false;
        continue;
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9': {
        unsigned char* p = R.rp;
        while (is_class(*p, kNumber)) ++p;
        R.rp = p;
        directive = percent = false;
        continue;
      }
      case '#':
        if (!tok_sharp_mode) break;
        if (*R.rp == '#') {
          ++R.rp;
          set_pair('#', '#');
          if (const int code = lookup(tok_token); code != 0) return tok_last = code;
          directive = percent = false;
          continue;
        }
        if (!at_line_start()) {
          directive = percent = false;
          continue;
        }
        directive = true;
        continue;
      case ':':
        if (!tok_scope_mode) break;
        if (*R.rp == ':') {
          ++R.rp;
          set_pair(':', ':');
          if (const int code = lookup(tok_token); code != 0) return tok_last = code;
        }
        // A single ':' never comes back in this mode.
        directive = percent = false;
        continue;
      case '%': {
        if (!tok_yacc_mode) break;
        if (R.rp - 1 != reinterpret_cast<const unsigned char*>(tok_line)) {
          directive = percent = false;
          continue;
        }
        const int d = peek_in_line();
        if (d == '%' || d == '{' || d == '}') {
          ++R.rp;
          set_pair('%', d);
          if (const int code = lookup(tok_token); code != 0) return tok_last = code;
          directive = percent = false;
          continue;
        }
        if (is_class(static_cast<unsigned char>(d), kSpace)) {
          directive = percent = false;
          continue;
        }
        percent = true;
        continue;
      }
      default:
        break;
    }

    if (!is_class(static_cast<unsigned char>(c), kWordStart)) {
      if (wanted(interested, c)) return tok_last = c;
      directive = percent = false;
      continue;
    }

    // A word: letters, digits, '_' and bytes >= 128, with its prefix mark.
    const unsigned char* start = R.rp - 1;
    unsigned char* p = skip_word(R.rp);
    R.rp = p;
    const char prefix = directive ? '#' : percent ? '%' : '\0';
    const size_t len = set_token(prefix, start, static_cast<size_t>(p - start));
    return tok_last = reserved_lookup_sized(lookup, tok_token, len);
  }
}
