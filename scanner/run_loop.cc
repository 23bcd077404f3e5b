#include "scanner/run_loop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdio>
#include <cstring>

#include "common/message.h"
#include "common/str.h"
#include "scanner/options.h"
#include "scanner/parsers.h"
#include "scanner/reserved.h"
#include "scanner/tok.h"

bool scan_read_failed = false;

void scan_file(char* path) {
  if (!tok_open(path))
    fatal("'%s' cannot open.", path);
  // The reader keeps its own copy of the path as written, for the tag lines;
  // only the choice of language sees the lower-case form.
  for (char* p = path; *p; ++p) {
    if (*p >= 'A' && *p <= 'Z')
      *p = static_cast<char>(*p - 'A' + 'a');
  }
  // The last '.' anywhere, a directory part included: "dir.v2/Makefile" has
  // the suffix ".v2/makefile", which no entry matches.
  const char* suffix = str_locate(path, ".", LOC_LAST);
  const char* lang = nullptr;
  if (suffix != nullptr) {
    for (int i = 0; i < langmap_count; ++i) {
      if (suffix_in_list(suffix, langmap_pairs[i].suffixes)) {
        lang = langmap_pairs[i].lang;
        break;
      }
    }
  }
  if (lang != nullptr) {
    if (opt_verbose)
      std::fprintf(stderr, "suffix '%s' assumed language '%s'.\n", suffix, lang);
    if (std::strcmp(lang, "c") == 0) {
      if (detect_cpp()) {
        parse_cpp();
      } else {
        parse_c(0);
      }
    } else if (std::strcmp(lang, "yacc") == 0) {
      parse_c(1);
    } else if (std::strcmp(lang, "asm") == 0) {
      parse_asm();
    } else if (std::strcmp(lang, "java") == 0) {
      parse_java();
    } else if (std::strcmp(lang, "cpp") == 0) {
      parse_cpp();
    }
    // Any other language name of a user's map: opened and closed, not parsed.
  }
  if (const int err = tok_read_error(); err != 0) {
    report_error("cannot read '%s': %s", tok_path, std::strerror(err));
    scan_read_failed = true;
  }
  tok_close();
  stdout_check();
}

int suffix_in_list(const char* suffix, const char* list) {
  if (*list == '\0')
    return 0;
  // An entry matches when it begins with the suffix, so ".c" matches ".cc"
  // and ".j" matches ".java".
  for (const char* p = list;;) {
    if (str_locate(p, suffix, LOC_PREFIX) != nullptr)
      return 1;
    p = std::strchr(p + 1, '.');
    if (p == nullptr)
      return 0;
  }
}

namespace {

// The pre-scan: a file whose bytes hold none of the four C++ words as a
// possible token can be settled without tokenizing it. A word token is a run
// of word characters (letters, digits, '_', bytes >= 128) inside one line,
// so an occurrence counts only when the byte after it is not a word
// character, and the byte before it is not one either -- unless that one
// follows a backslash, which takes it and lets a word begin right after.
// Anything that passes this filter (a word in a comment, say) is left to the
// token reader, which decides exactly.

inline bool is_word_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '_' || c >= 128;
}

// An occurrence of `word` (`len` bytes) at p, with the filter above. The
// bytes before `lo` and from `hi` on are unknown: treated as boundaries.
inline bool word_at(const unsigned char* lo, const unsigned char* p, const unsigned char* hi,
                    const char* word, size_t len) {
  if (static_cast<size_t>(hi - p) < len || std::memcmp(p, word, len) != 0)
    return false;
  if (p + len < hi && is_word_byte(p[len]))
    return false;
  if (p > lo && is_word_byte(p[-1]) && !(p - 1 > lo && p[-2] == '\\'))
    return false;
  return true;
}

// Whether an occurrence starts at p (any byte of [lo, hi)).
inline bool cpp_word_at(const unsigned char* lo, const unsigned char* p, const unsigned char* hi) {
  switch (*p) {
    case 'c':
      return word_at(lo, p, hi, "class", 5);
    case 'o':
      return word_at(lo, p, hi, "operator", 8);
    case 't':
      return word_at(lo, p, hi, "template", 8);
    case 'v':
      return word_at(lo, p, hi, "virtual", 7);
    default:
      return false;
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same filter 32 positions at a time, for processors with AVX2 (chosen
// at run time); returns where the caller's narrower loop goes on.
[[gnu::target("avx2")]] const unsigned char* holds_cpp_word_avx2(const unsigned char* lo,
                                                                 const unsigned char* hi,
                                                                 bool* found) {
  const unsigned char* p = lo;
  for (; hi - p >= 39; p += 32) {
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i at4 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4));
    const __m256i at6 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 6));
    const __m256i at7 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 7));
    const __m256i c = _mm256_cmpeq_epi8(first, _mm256_set1_epi8('c'));
    const __m256i v = _mm256_cmpeq_epi8(first, _mm256_set1_epi8('v'));
    const __m256i o_t = _mm256_or_si256(_mm256_cmpeq_epi8(first, _mm256_set1_epi8('o')),
                                        _mm256_cmpeq_epi8(first, _mm256_set1_epi8('t')));
    const __m256i r_e = _mm256_or_si256(_mm256_cmpeq_epi8(at7, _mm256_set1_epi8('r')),
                                        _mm256_cmpeq_epi8(at7, _mm256_set1_epi8('e')));
    const __m256i hit = _mm256_or_si256(
        _mm256_or_si256(_mm256_and_si256(c, _mm256_cmpeq_epi8(at4, _mm256_set1_epi8('s'))),
                        _mm256_and_si256(v, _mm256_cmpeq_epi8(at6, _mm256_set1_epi8('l')))),
        _mm256_and_si256(o_t, r_e));
    for (unsigned m = static_cast<unsigned>(_mm256_movemask_epi8(hit)); m != 0; m &= m - 1) {
      if (cpp_word_at(lo, p + __builtin_ctz(m), hi)) {
        *found = true;
        return p;
      }
    }
  }
  *found = false;
  return p;
}

const bool kHasAvx2 = __builtin_cpu_supports("avx2");
#endif

// One pass over [lo, hi) for the four words. With SSE2 each 16 positions
// are tested at once on two bytes per word: its first and its last ('c' and
// 's' four apart, 'o' and 'r' seven apart, 't' and 'e' seven apart, 'v' and
// 'l' six apart), so that only rare positions reach the byte comparison.
bool holds_cpp_word(const unsigned char* lo, const unsigned char* hi) {
  const unsigned char* p = lo;
#if defined(__x86_64__) && defined(__GNUC__)
  if (kHasAvx2) {
    bool found = false;
    p = holds_cpp_word_avx2(lo, hi, &found);
    if (found)
      return true;
  }
#endif
#if defined(__SSE2__)
  auto load = [](const unsigned char* q) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
  };
  auto eq = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  // The widest test reads 7 + 16 bytes from p.
  for (; hi - p >= 23; p += 16) {
    const __m128i first = load(p);
    const __m128i at4 = load(p + 4);
    const __m128i at6 = load(p + 6);
    const __m128i at7 = load(p + 7);
    const __m128i hit = _mm_or_si128(
        _mm_or_si128(_mm_and_si128(eq(first, 'c'), eq(at4, 's')),
                     _mm_and_si128(eq(first, 'v'), eq(at6, 'l'))),
        _mm_and_si128(_mm_or_si128(eq(first, 'o'), eq(first, 't')),
                      _mm_or_si128(eq(at7, 'r'), eq(at7, 'e'))));
    for (unsigned m = static_cast<unsigned>(_mm_movemask_epi8(hit)); m != 0; m &= m - 1) {
      if (cpp_word_at(lo, p + __builtin_ctz(m), hi))
        return true;
    }
  }
#endif
  for (; p < hi; ++p) {
    if (cpp_word_at(lo, p, hi))
      return true;
  }
  return false;
}

// The pre-scan for a file larger than the reader's buffer: the file is read
// once more through a block buffer of its own. True when the file cannot be
// read this way, so that the token reader decides.
bool may_hold_cpp_word(const char* path) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // a FIFO must not block
  if (fd < 0)
    return true;
  // Only a regular file can be read twice; a pipe's bytes belong to the reader.
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return true;
  }
  constexpr size_t kBlock = 64 * 1024;
  // Carried over between blocks: the longest word less one byte, and the two
  // bytes before it that decide its start.
  constexpr size_t kKeep = 9;
  static unsigned char buf[kKeep + kBlock];  // reused for every large file
  size_t kept = 0;
  bool found = false;
  for (;;) {
    ssize_t n = read(fd, buf + kept, kBlock);
    if (n < 0) {
      found = true;  // a read error: leave it to the token reader
      break;
    }
    if (n == 0)
      break;
    size_t len = kept + static_cast<size_t>(n);
    if (holds_cpp_word(buf, buf + len)) {
      found = true;
      break;
    }
    kept = len < kKeep ? len : kKeep;
    std::memmove(buf, buf + len - kept, kept);
  }
  close(fd);
  return found;
}

// The four words and nothing else: all that detect_cpp asks the reader.
// Every other word, and the "##" and "::" that the C++ table lists, answer 0
// and are dropped, which changes nothing for a loop that stops only at one of
// the four.
int cpp_word_lookup(const char* word) {
  switch (word[0]) {
    case 'c':
      return std::strcmp(word, "class") == 0 ? CXXKW_CLASS : 0;
    case 'o':
      return std::strcmp(word, "operator") == 0 ? CXXKW_OPERATOR : 0;
    case 't':
      return std::strcmp(word, "template") == 0 ? CXXKW_TEMPLATE : 0;
    case 'v':
      return std::strcmp(word, "virtual") == 0 ? CXXKW_VIRTUAL : 0;
    default:
      return 0;
  }
}

}  // namespace

int detect_cpp() {
  // The C++ parser wants these modes too, so they stay on after the rewind.
  tok_sharp_mode = true;
  tok_scope_mode = true;
  size_t len = 0;
  if (const unsigned char* bytes = tok_file_bytes(&len); bytes != nullptr) {
    // The file is in the reader's buffer already: scanned there, read once.
    if (!holds_cpp_word(bytes, bytes + len))
      return 0;
  } else if (!may_hold_cpp_word(tok_path)) {
    return 0;
  }
  int found = 0;
  // No interesting characters: only words, directive words and the end come
  // back, and the loop stops at the first C++ word.
  for (;;) {
    int t = tok_next("", cpp_word_lookup);
    if (t == TOK_EOF)
      break;
    if (t == CXXKW_CLASS || t == CXXKW_OPERATOR || t == CXXKW_TEMPLATE || t == CXXKW_VIRTUAL) {
      found = 1;
      break;
    }
  }
  tok_rewind();
  return found;
}
