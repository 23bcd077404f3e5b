// The token reader's line buffer: open, fill, read a line, raw peek, rewind,
// the file's bytes. The lexer is in tok.cc.
#include "scanner/tok_buf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__) && !defined(TOK_SCALAR)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/str.h"
#include "common/textbuf.h"

// Written only by the token reader; the parsers read them.
char tok_path[TOK_MAX];
int tok_lineno = 0;
const char* tok_line = nullptr;
size_t tok_unseekable_limit = size_t{256} << 20;
tok_read_fn tok_read = ::read;

tok_cursor_state tok_cursor;

namespace {

constexpr size_t kBlock = 256 * 1024;  // initial capacity; kept between files

// The buffer and the file behind it. The read position is in tok_cursor.
struct line_buffer {
  bool open = false;             // a file is open: read from fd, or given whole in memory
  int fd = -1;                   // the file read; -1: none, or the bytes were given in memory
  unsigned char* buf = nullptr;  // cap + 1 + TOK_SLACK bytes: a NUL fits after the data
  size_t cap = 0;
  unsigned char* data_end = nullptr;   // end of the bytes read from the file
  unsigned char* next_line = nullptr;  // first byte after the current line's terminator
  off_t buf_off = 0;                   // file offset of buf[0]
  bool eof = true;                     // no more bytes will come from the file
  bool read_failed = false;            // a read failed: the buffer may lack bytes of the file
  int read_errno = 0;                  // errno of the first failed read of this file
  bool whole = false;                  // buf holds all the file will ever give: no rereading
  bool whole_due = false;              // cannot be read twice: read whole before first use
  unsigned char* saved_nl = nullptr;   // terminator bytes overwritten in the current line
  unsigned char* saved_cr = nullptr;
};

line_buffer R;

inline bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The first '\n' in [s, end), or nullptr. Lines are short, so an inline
// 16-byte scan beats a library call per line; it may load up to 15 bytes past
// `end`, which stay inside the buffer's capacity and slack.
inline unsigned char* find_newline(unsigned char* s, unsigned char* end) {
#if defined(__SSE2__) && !defined(TOK_SCALAR)
  const __m128i nl = _mm_set1_epi8('\n');
  for (; s < end; s += 16) {
    const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), nl)));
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

// Storage for the buffer; a failure ends the run through the string buffer's
// hook. Should the hook return, the caller treats it as the end of the file.
bool grow_buffer(size_t new_cap) {
  // Offsets, taken before the old block may be freed: no pointer into it is
  // used after the realloc.
  const ptrdiff_t data_end = R.data_end - R.buf;
  const ptrdiff_t next_line = R.next_line - R.buf;
  auto* p = static_cast<unsigned char*>(std::realloc(R.buf, new_cap + 1 + TOK_SLACK));
  if (p == nullptr) {
    textbuf_nomem();
    return false;
  }
  R.data_end = p + data_end;
  R.next_line = p + next_line;
  R.buf = p;
  std::memset(p + R.cap + 1, 0, new_cap - R.cap + TOK_SLACK);
  R.cap = new_cap;
  return true;
}

// A read of the file failed with `err`. The first failure of a file is the
// one tok_read_error reports; the caller decides whether the file ends here.
void note_read_error(int err) {
  if (R.read_errno == 0)
    R.read_errno = err;
  R.read_failed = true;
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
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      note_read_error(errno);
    R.eof = true;
    return false;
  }
}

// A file that cannot be read twice, read to its end into the buffer, which
// grows as needed; tok_read_line never compacts it then (eof is set), so its
// bytes stay for tok_rewind and tok_peek_raw. Past tok_unseekable_limit
// bytes, what was read up to the limit is kept and the rest counts as a read
// error. Called before the first byte is used, when no pointer into the
// buffer is held.
void read_whole() {
  for (;;) {
    if (static_cast<size_t>(R.data_end - R.buf) > tok_unseekable_limit) {
      R.data_end = R.buf + tok_unseekable_limit;
      note_read_error(EFBIG);
      R.eof = true;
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
  if (R.saved_nl != nullptr)
    *R.saved_nl = '\n';
  if (R.saved_cr != nullptr)
    *R.saved_cr = '\r';
  R.saved_nl = R.saved_cr = nullptr;
}

// Puts the reader before the first line: no current line, no read position,
// no line counted, the terminators written into the buffer put back. With
// `keep_bytes` the buffer's bytes stay to be read again (they are the whole
// file, or nothing of it has been read yet); otherwise the buffer is emptied
// and the reading starts over at offset 0, block by block, with no failure
// seen. The file and its first errno are left alone. Open, rewind and close
// all come here.
void reset(bool keep_bytes) {
  restore_terminator();
  if (!keep_bytes) {
    R.data_end = R.buf;
    R.buf_off = 0;
    R.eof = R.read_failed = false;
    R.whole = R.whole_due = false;
  }
  R.next_line = R.buf;
  tok_cursor = {};
  tok_line = nullptr;
  tok_lineno = 0;
}

}  // namespace

bool tok_read_line() {
  restore_terminator();
  if (!R.open)
    return false;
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
    if (!fill())
      break;
    nl = find_newline(from, R.data_end);
  }
  if (nl == nullptr) {
    if (s == R.data_end) {
      R.next_line = s;
      tok_cursor.rp = nullptr;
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
  tok_cursor.rp = s;
  // The bound of the checks on the read position: the NUL written for the
  // line end (after a CR LF end's first NUL). Unchecked builds skip it.
  if constexpr (TOK_CHECKS)
    tok_cursor.end = nl != nullptr ? nl : R.data_end;
  return true;
}

// More of the file is read into free space at the end of the buffer, or,
// when there is none, straight from the file at the right offset.
int tok_peek_raw(int immediate) {
  if (!R.open)
    return -1;
  read_whole_if_due();
  const unsigned char* p = R.next_line;
  for (;;) {
    for (; p < R.data_end; ++p) {
      if (immediate || !is_space(*p))
        return *p;
    }
    if (R.eof)
      return -1;
    if (R.data_end < R.buf + R.cap) {
      if (!fill())
        return -1;
      continue;
    }
    off_t off = R.buf_off + (p - R.buf);
    unsigned char chunk[4096];
    for (;;) {
      ssize_t n = ::pread(R.fd, chunk, immediate ? 1 : sizeof chunk, off);
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0)
        note_read_error(errno);  // the reading that follows meets it again
      if (n <= 0)
        return -1;
      for (ssize_t i = 0; i < n; ++i) {
        if (immediate || !is_space(chunk[i]))
          return chunk[i];
      }
      off += n;
    }
  }
}

namespace {

// The per-file state for a new file read through `fd` (-1: none, the bytes
// are put in the buffer by the caller), the buffer allocated on first use.
bool start_file(int fd, const char* path) {
  if (R.buf == nullptr) {
    R.buf = static_cast<unsigned char*>(std::calloc(kBlock + 1 + TOK_SLACK, 1));
    if (R.buf == nullptr) {
      textbuf_nomem();
      return false;
    }
    R.cap = kBlock;
  }
  if (R.fd >= 0)
    ::close(R.fd);
  R.fd = fd;
  strlimcpy(tok_path, path, TOK_MAX);
  R.read_errno = 0;
  reset(false);
  R.open = true;
  return true;
}

}  // namespace

bool tok_buf_open(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  if (!start_file(fd, path)) {
    ::close(fd);
    return false;
  }
  // A regular file is read in blocks and reread from its start by tok_rewind;
  // anything else is looked at first.
  struct stat st;
  if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) {
      // Every read would fail: none is made, and the file reads as empty.
      note_read_error(EISDIR);
      R.eof = R.whole = true;
    } else if (::lseek(fd, 0, SEEK_CUR) < 0) {
      R.whole_due = true;
    }
  }
  return true;
}

bool tok_buf_open_memory(const char* path, const char* data, size_t len) {
  if (!start_file(-1, path))
    return false;
  if (len > R.cap && !grow_buffer(len))
    return false;
  if (len > 0)
    std::memcpy(R.buf, data, len);
  // The whole "file" is in the buffer: nothing is ever read or reread.
  R.data_end = R.buf + len;
  R.eof = R.whole = true;
  return true;
}

int tok_read_error() { return R.read_errno; }

const unsigned char* tok_file_bytes(size_t* len) {
  // Only before the first line is taken: the buffer still starts at offset 0
  // and no terminator has been written into it.
  if (!R.open || R.buf_off != 0 || R.next_line != R.buf || tok_cursor.rp != nullptr)
    return nullptr;
  read_whole_if_due();
  while (!R.eof && R.data_end < R.buf + R.cap) fill();
  if (!R.eof) {
    // Full: one more byte tells whether the file ends exactly here.
    unsigned char probe;
    ssize_t n;
    do {
      n = ::pread(R.fd, &probe, 1, R.data_end - R.buf);
    } while (n < 0 && errno == EINTR);
    if (n != 0)
      return nullptr;
  }
  *len = static_cast<size_t>(R.data_end - R.buf);
  return R.buf;
}

off_t tok_offset() {
  const unsigned char* p = tok_cursor.rp != nullptr ? tok_cursor.rp : R.next_line;
  return R.buf_off + (p - R.buf);
}

void tok_buf_rewind() {
  if (!R.open)
    return;  // no file open
  if (R.whole || R.whole_due || (R.buf_off == 0 && R.eof && !R.read_failed)) {
    // The whole file is still in the buffer, byte for byte (or nothing of
    // it has been read yet). A file that cannot be read twice always takes
    // this way: it was read whole on its first use.
    reset(true);
  } else if (::lseek(R.fd, 0, SEEK_SET) == 0) {
    reset(false);
  } else {
    // The start cannot be found again: the file reads as ended, and the run
    // reports it as a read error rather than losing its bytes silently.
    const int err = errno;
    reset(false);
    note_read_error(err);
    R.eof = true;
  }
}

void tok_close() {
  if (R.fd >= 0)
    ::close(R.fd);
  R.fd = -1;
  R.open = false;
  reset(false);
  // The buffer of ordinary size stays for the next file (one allocation per
  // run); one grown for a huge line goes back.
  if (R.cap > kBlock) {
    std::free(R.buf);
    R.buf = R.data_end = R.next_line = nullptr;
    R.cap = 0;
  }
}
