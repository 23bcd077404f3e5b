// The token reader: one per process, at most one open file. It delivers words
// (looked up in the caller's reserved-word table), the punctuation the caller
// is interested in, directive words, yacc marks, optionally line ends, and
// end of file; it keeps the line number and the line image for tag lines.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "scanner/reserved.h"

inline constexpr int TOK_EOF = -1;
inline constexpr int TOK_SYMBOL = 0;  // 1..127 is the punctuation byte itself
inline constexpr int TOK_MAX = 512;   // word, path and pending-text buffers, NUL included

using tok_lookup = reserved_lookup;  // a language's table, or a function: code, or 0

extern char tok_token[TOK_MAX];  // text of the last word or two-character token
extern char tok_path[TOK_MAX];   // the path as given to tok_open
extern int tok_lineno;           // lines read so far: the current line's number
extern const char* tok_line;     // current line image or nullptr; lives until the next line
extern int tok_last;             // code returned by the last tok_next

// Modes, all off after tok_open; switched on by whoever reads the file.
extern bool tok_newline_mode;  // every line end is delivered as '\n'
extern bool tok_sharp_mode;    // '#' opens directive words, "##" is a token
extern bool tok_scope_mode;    // "::" is a token, a single ':' is dropped
extern bool tok_yacc_mode;     // '%' in column 0 opens yacc marks and percent words

// False when the file cannot be opened. A file that cannot be read twice (a
// pipe, a terminal) is read whole into memory when it is first read, so that
// tok_rewind and the look-ahead find every byte again; a directory reads as
// empty, with EISDIR.
bool tok_open(const char* path);
// The same for `len` bytes held in memory, read as if they were the file
// `path` (which need not exist): the reader copies them. False only when
// memory is short and the string buffer's hook returns.
bool tok_open_memory(const char* path, const char* data, size_t len);
void tok_rewind();
void tok_close();
// 0 when every read of the open file succeeded so far; otherwise the errno of
// the first that failed (tok_rewind keeps it). The reader takes a failed read
// as the end of the file, so its tokens stop there. EFBIG: a file that cannot
// be read twice holds more than tok_unseekable_limit bytes.
int tok_read_error();
// The most bytes kept from a file that cannot be read twice: 256 MB. Tests
// lower it.
extern size_t tok_unseekable_limit;
// The read(2) of the reader, set once; tests replace it to make reads fail.
using tok_read_fn = ssize_t (*)(int fd, void* buf, size_t count);
extern tok_read_fn tok_read;
// Right after tok_open: the whole file's bytes, read into the reader's own
// buffer (where the reading that follows finds them), and their count in
// *len; nullptr when the file is larger than that buffer. Lets a pre-scan
// look at the bytes without reading the file a second time.
const unsigned char* tok_file_bytes(size_t* len);
// The file offset of the next byte the reader will take (the start of the
// next line when the current one is finished).
off_t tok_offset();

// Called only where a punctuation set is made at compile time: a word
// character in the text stops the build there (the function is not
// constexpr). Defined nowhere.
void tok_punct_holds_a_word_character();

// The punctuation characters (bytes 1..127) that tok_next delivers; any
// other it drops. A set is made once: by the compiler from a string literal,
// tok_punct("{}=;"), or at run time by tok_punct_of for one computed from
// data. Letters, digits, '_' and bytes of 128 or more belong to words and
// numbers, never to a set.
struct tok_punct {
  uint64_t bits[2] = {0, 0};  // character c is bit c % 64 of bits[c / 64]

  constexpr tok_punct() = default;  // the empty set
  consteval explicit tok_punct(const char* chars) {
    for (; *chars != '\0'; ++chars) {
      const auto c = static_cast<unsigned char>(*chars);
      if (c >= 128 || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
          (c >= 'A' && c <= 'Z')) {
        tok_punct_holds_a_word_character();
      }
      bits[c >> 6] |= uint64_t{1} << (c & 63);
    }
  }
  constexpr bool has(int c) const { return ((bits[c >> 6] >> (c & 63)) & 1) != 0; }  // c: 1..127
};

// Every punctuation character.
inline constexpr tok_punct TOK_PUNCT_ALL = [] {
  tok_punct p;
  p.bits[0] = p.bits[1] = ~uint64_t{0};
  return p;
}();

// The set of the characters of `chars` below 128, for a set that is known
// only at run time; bytes of 128 or more are left out.
tok_punct tok_punct_of(const char* chars);

// The next token code: a word, or punctuation of `punct`; other punctuation
// is skipped.
int tok_next(const tok_punct& punct, tok_lookup lookup);
// The last token becomes pending: the next tok_next returns it again. There
// is one slot: it must be free.
void tok_pushback();
// A token given back by tok_pushback waits: the next tok_next returns it
// again without reading.
bool tok_has_pending();
// The next character without consuming it: immediate = the very next one;
// otherwise the next non-white-space one, looking into following lines. A byte
// 0..255, '\n', or -1 at end of file.
int tok_peek_char(int immediate);
// The last character taken is the first byte of its line.
bool tok_at_column0();
