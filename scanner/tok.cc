// The token reader's lexer: tok_next and its skips, the push-back and the
// peek. The line buffer it reads from is in tok_buf.cc.
#include "scanner/tok.h"

#if defined(__SSE2__) && !defined(TOK_SCALAR)
#include <emmintrin.h>
#endif

#include <array>
#include <cstring>

#include "common/str.h"
#include "scanner/reserved.h"
#include "scanner/tok_buf.h"

// Written only by the lexer; the parsers read them. The modes are written by
// the parsers and the run loop.
char tok_token[TOK_MAX];
int tok_last = 0;
bool tok_newline_mode = false;
bool tok_sharp_mode = false;
bool tok_scope_mode = false;
bool tok_yacc_mode = false;

namespace {

enum : unsigned char {
  kSpace = 1,        // white space of the "C" locale, line end included
  kInlineBlank = 2,  // blank, tab, form feed: what newline mode skips
  kWord = 4,         // letter, digit, '_', byte >= 128
  kNumber = 8,       // letter, digit, '.'
  kWordStart = 16,   // letter, '_', byte >= 128
  kSpecial = 32,     // punctuation that tok_next looks at before delivering it
};

constexpr std::array<unsigned char, 256> make_classes() {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    unsigned char k = 0;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r')
      k |= kSpace;
    if (c == ' ' || c == '\t' || c == '\f')
      k |= kInlineBlank;
    if (alpha || digit || c == '_' || c >= 128)
      k |= kWord;
    if (alpha || digit || c == '.')
      k |= kNumber;
    if (alpha || c == '_' || c >= 128)
      k |= kWordStart;
    if (digit || c == '"' || c == '\'' || c == '/' || c == '\\' || c == '#' || c == ':' || c == '%')
      k |= kSpecial;
    t[static_cast<size_t>(c)] = k;
  }
  return t;
}
constexpr std::array<unsigned char, 256> kClass = make_classes();

inline bool is_class(unsigned char c, unsigned char k) { return (kClass[c] & k) != 0; }

struct lexer {
  bool pending = false;  // a token given back by tok_pushback
  char pending_text[TOK_MAX] = {};
};

lexer L;

// The first byte from p on that is not a word character (letter, digit,
// '_', byte >= 128), and the first that is not skipped white space: blank,
// tab and form feed, and with `all` also newline, vertical tab and carriage
// return. Both stop at the line's NUL. With SSE2 they classify 16 bytes at a
// time, so that the end of a word or a gap costs no mispredicted branch per
// byte; the loads may look past the NUL into the buffer's slack.
// Without SSE2 (or built with -DTOK_SCALAR, as one test program is, so that
// this path is tested too) they are plain byte loops.
#if defined(__SSE2__) && !defined(TOK_SCALAR)
inline __m128i in_range(__m128i v, char lo, char count) {
  const __m128i shifted = _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(-128 - lo)));
  return _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-128 + count)));
}

inline const unsigned char* skip_word(const unsigned char* p) {
  for (;;) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i letter = in_range(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 26);
    const __m128i digit = in_range(v, '0', 10);
    const __m128i under = _mm_cmpeq_epi8(v, _mm_set1_epi8('_'));
    const __m128i high = _mm_cmplt_epi8(v, _mm_setzero_si128());
    const __m128i word = _mm_or_si128(_mm_or_si128(letter, digit), _mm_or_si128(under, high));
    const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(word)) & 0xffffu;
    if (other != 0)
      return p + __builtin_ctz(other);
    p += 16;
  }
}

inline const unsigned char* skip_blanks(const unsigned char* p, bool all) {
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
    if (other != 0)
      return p + __builtin_ctz(other);
    p += 16;
  }
}
// The first byte from p that is the line's NUL (or a NUL inside the line),
// `x` or `y`: the end of a literal's plain run, or of a comment's.
inline const unsigned char* scan_until(const unsigned char* p, unsigned char x, unsigned char y) {
  const __m128i vx = _mm_set1_epi8(static_cast<char>(x));
  const __m128i vy = _mm_set1_epi8(static_cast<char>(y));
  for (;;) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, vx), _mm_cmpeq_epi8(v, vy)));
    const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (m != 0)
      return p + __builtin_ctz(m);
    p += 16;
  }
}
#else
inline const unsigned char* scan_until(const unsigned char* p, unsigned char x, unsigned char y) {
  while (*p != '\0' && *p != x && *p != y) ++p;
  return p;
}

inline const unsigned char* skip_word(const unsigned char* p) {
  while (is_class(*p, kWord)) ++p;
  return p;
}

inline const unsigned char* skip_blanks(const unsigned char* p, bool all) {
  const unsigned char k = all ? kSpace : kInlineBlank;
  while (is_class(*p, k)) ++p;
  return p;
}
#endif

// Only white space before the last character taken on its line.
[[gnu::noinline]] bool at_line_start() {
  if (tok_line == nullptr)
    return false;
  const unsigned char* p = tok_last_taken();
  for (auto* q = reinterpret_cast<const unsigned char*>(tok_line); q < p; ++q) {
    if (!is_class(*q, kSpace))
      return false;
  }
  return true;
}

// Copies a word of `len` bytes after an optional one-byte prefix into
// tok_token. A word longer than tok_token holds (511 characters) is cut
// there; the caller has already skipped the rest of it, so the scan goes on
// after the whole word. Short words, nearly all of them, are copied with two
// overlapping fixed-size moves instead of a call.
inline size_t set_token(char prefix, const unsigned char* word, size_t len) {
  char* dst = tok_token;
  if (prefix != '\0')
    *dst++ = prefix;
  const size_t room = static_cast<size_t>(tok_token + TOK_MAX - 1 - dst);
  if (len > room)
    len = room;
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

inline void set_pair(char a, char b) {
  tok_token[0] = a;
  tok_token[1] = b;
  tok_token[2] = '\0';
}

// A literal opened by `quote` (already taken): up to the same quote or the end
// of the file; a backslash takes the next character whatever it is; a literal
// opened by an apostrophe also ends with its line, taking the line end.
[[gnu::noinline]] void skip_literal(int quote) {
  for (;;) {
    if (const unsigned char* p = tok_pos())
      tok_advance(scan_until(p, static_cast<unsigned char>(quote), '\\'));
    const int c = tok_next_char();
    if (c == -1 || c == quote)
      return;
    if (c == '\\') {
      tok_next_char();  // -1 here ends the literal on the next round
    } else if (c == '\n' && quote == '\'') {
      return;
    }
  }
}

// After "/*": up to the next "*/" or the end of the file. A '*' at the end of
// a line does not close with a '/' beginning the next one.
[[gnu::noinline]] void skip_block_comment() {
  for (;;) {
    const unsigned char* p = tok_scan_pos();
    if (p == nullptr)
      return;
    // One pass to the first '*' or the line's NUL, again after a lone '*'.
    p = scan_until(p, '*', '*');
    while (*p == '*' && p[1] != '/') p = scan_until(p + 1, '*', '*');
    if (*p == '*') {
      tok_advance(p + 2);
      return;
    }
    tok_take_at(p);  // the line end
  }
}

}  // namespace

namespace {

// The lexer's own state for a file just opened.
void start_lexer() {
  L.pending = false;
  tok_newline_mode = tok_sharp_mode = tok_scope_mode = tok_yacc_mode = false;
}

}  // namespace

bool tok_open(const char* path) {
  if (!tok_buf_open(path))
    return false;
  start_lexer();
  return true;
}

bool tok_open_memory(const char* path, const char* data, size_t len) {
  if (!tok_buf_open_memory(path, data, len))
    return false;
  start_lexer();
  return true;
}

bool tok_has_pending() { return L.pending; }

void tok_rewind() {
  tok_buf_rewind();
  L.pending = false;
}

void tok_pushback() {
  // A flag, not an empty text, marks the pending token, so that punctuation
  // given back before any word was read is not lost. One slot: a second
  // push-back before the first was taken would lose a token.
  TOK_CHECK(!L.pending);
  strlimcpy(L.pending_text, tok_token, TOK_MAX);
  L.pending = true;
}

int tok_peek_char(int immediate) {
  if (const unsigned char* p = tok_pos()) {
    if (immediate)
      return tok_peek_byte();
    while (is_class(*p, kSpace)) ++p;
    tok_advance(p);  // the white space stays taken, as the reader's own skip would
    if (*p != '\0')
      return *p;
  }
  return tok_peek_raw(immediate);
}

bool tok_at_column0() {
  return tok_line != nullptr &&
         tok_last_taken() == reinterpret_cast<const unsigned char*>(tok_line);
}

tok_punct tok_punct_of(const char* chars) {
  tok_punct p;
  for (; *chars != '\0'; ++chars) {
    const auto c = static_cast<unsigned char>(*chars);
    if (c < 128)
      p.bits[c >> 6] |= uint64_t{1} << (c & 63);
  }
  return p;
}

namespace {

// The character after white space, within lines and (unless in newline mode)
// across them: -1 at the end of the file, '\n' at a line end in newline mode.
int next_after_blanks(bool skip_all) {
  for (;;) {
    const unsigned char* p = tok_scan_pos();
    if (p == nullptr)
      return -1;
    const int c = tok_take_at(skip_blanks(p, skip_all));
    if (c != 0)
      return c;
    if (!skip_all)
      return '\n';
  }
}

// After a '/': a comment skipped, or the next character given back.
void skip_comment() {
  const int d = tok_next_char();
  if (d == '/') {
    // The line end stays, for newline mode's token.
    tok_advance(scan_until(tok_pos(), '\0', '\0'));
  } else if (d == '*') {
    skip_block_comment();
  } else if (d != -1) {
    tok_unget_char();
  }
}

}  // namespace

int tok_next(const tok_punct& punct, tok_lookup lookup) {
  if (L.pending) {
    std::memcpy(tok_token, L.pending_text, TOK_MAX);
    L.pending = false;
    return tok_last;
  }
  const bool skip_all = !tok_newline_mode;
  // The prefix of the next word: '#' after a directive's sharp sign, '%'
  // after a yacc percent sign, else none. Whatever comes between the sign
  // and a word, other than white space, drops the mark: it holds for one
  // round of the loop only, unless that round sets it again.
  char mark = '\0';
  for (;;) {
    const char prefix = mark;
    mark = '\0';
    const int c = next_after_blanks(skip_all);
    if (c == -1)
      return tok_last = TOK_EOF;
    if (c == '\n')
      return tok_last = '\n';

    const unsigned char k = kClass[static_cast<unsigned char>(c)];
    if ((k & kWordStart) != 0) {
      // A word: letters, digits, '_' and bytes >= 128, with its prefix mark.
      const unsigned char* start = tok_pos() - 1;
      const unsigned char* p = skip_word(start + 1);
      tok_advance(p);
      const size_t len = set_token(prefix, start, static_cast<size_t>(p - start));
      return tok_last = reserved_lookup_sized(lookup, tok_token, len);
    }
    if ((k & kSpecial) != 0)
      switch (c) {
      case '"':
      case '\'':
        skip_literal(c);
        continue;
      case '/':
        skip_comment();
        continue;
      case '\\':
        tok_next_char();  // a line end here joins the next line
        continue;
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9': {
        const unsigned char* p = tok_pos();
        while (is_class(*p, kNumber)) ++p;
        tok_advance(p);
        continue;
      }
      case '#':
        if (!tok_sharp_mode)
          break;
        if (tok_peek_byte() == '#') {
          tok_next_char();
          set_pair('#', '#');
          if (const int code = lookup(tok_token); code != 0)
            return tok_last = code;
          continue;
        }
        // Blanks, even line ends, may stand between the sign and its word.
        if (at_line_start())
          mark = '#';
        continue;
      case ':':
        if (!tok_scope_mode)
          break;
        if (tok_peek_byte() == ':') {
          tok_next_char();
          set_pair(':', ':');
          if (const int code = lookup(tok_token); code != 0)
            return tok_last = code;
        }
        // A single ':' never comes back in this mode.
        continue;
      case '%': {
        if (!tok_yacc_mode)
          break;
        if (!tok_at_column0())
          continue;
        const int d = tok_peek_byte();
        if (d == '%' || d == '{' || d == '}') {
          tok_next_char();
          set_pair('%', static_cast<char>(d));
          if (const int code = lookup(tok_token); code != 0)
            return tok_last = code;
          continue;
        }
        // A '%' followed by a word; a directive's '#' still waiting (from an
        // earlier line) comes first.
        if (!is_class(static_cast<unsigned char>(d), kSpace))
          mark = prefix == '#' ? '#' : '%';
        continue;
      }
      default:
        break;
      }

    // Punctuation, delivered or dropped.
    TOK_CHECK(c > 0 && c < 128);
    if (punct.has(c))
      return tok_last = c;
  }
}
