// The pre-scan of a "c" file for the four C++ words. The token reader
// decides exactly; a filter over the file's raw bytes first finds where a word
// could start, so that most files are settled without a token, and the
// tokens of the others are read only up to the last place that could hold
// one.
#include "scanner/detect_cpp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstring>

#include "scanner/reserved.h"
#include "scanner/tok.h"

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
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c >= 128;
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

// The positions of [p, p + 16) where the two tested bytes of a word match:
// its first and its last ('c' and 's' four apart, 'o' and 'r' seven apart,
// 't' and 'e' seven apart, 'v' and 'l' six apart), as a bit mask. Reads
// p[0] to p[22].
#if defined(__SSE2__)
inline unsigned candidates16(const unsigned char* p) {
  auto load = [](const unsigned char* q) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
  };
  auto eq = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  const __m128i first = load(p);
  const __m128i at4 = load(p + 4);
  const __m128i at6 = load(p + 6);
  const __m128i at7 = load(p + 7);
  const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_and_si128(eq(first, 'c'), eq(at4, 's')),
                                                _mm_and_si128(eq(first, 'v'), eq(at6, 'l'))),
                                   _mm_and_si128(_mm_or_si128(eq(first, 'o'), eq(first, 't')),
                                                 _mm_or_si128(eq(at7, 'r'), eq(at7, 'e'))));
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
// The same for [p, p + 32), with AVX2. Reads p[0] to p[38].
[[gnu::target("avx2")]] inline unsigned candidates32(const unsigned char* p) {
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
  return static_cast<unsigned>(_mm256_movemask_epi8(hit));
}

// The blocks of 32 positions below `p`, last first (their reads stay below
// `hi`: p is at most hi - 22); returns a position or nullptr, and in *rest
// where the caller's narrower loop goes on.
[[gnu::target("avx2")]] const unsigned char* last_cpp_word_avx2(const unsigned char* lo,
                                                                const unsigned char* p,
                                                                const unsigned char* hi,
                                                                const unsigned char** rest) {
  for (; p - lo >= 32; p -= 32) {
    const unsigned char* q = p - 32;
    for (unsigned m = candidates32(q); m != 0;) {
      const int i = 31 - __builtin_clz(m);
      if (cpp_word_at(lo, q + i, hi))
        return q + i;
      m ^= 1u << i;
    }
  }
  *rest = p;
  return nullptr;
}
#endif

// The last position of [lo, hi) where one of the four words may start as a
// token, or nullptr. The scan runs from the end, so it costs what lies after
// that position.
const unsigned char* last_cpp_word(const unsigned char* lo, const unsigned char* hi) {
  // The last positions byte by byte: a block's reads would pass hi.
  const unsigned char* p = hi;
  const unsigned char* tail = hi - lo > 22 ? hi - 22 : lo;
  while (p > tail) {
    --p;
    if (cpp_word_at(lo, p, hi))
      return p;
  }
#if defined(__x86_64__) && defined(__GNUC__)
  // Chosen per call, not once before main: the check is a load and a test.
  if (__builtin_cpu_supports("avx2")) {
    if (const unsigned char* at = last_cpp_word_avx2(lo, p, hi, &p); at != nullptr)
      return at;
  }
#endif
#if defined(__SSE2__)
  for (; p - lo >= 16; p -= 16) {
    const unsigned char* q = p - 16;
    for (unsigned m = candidates16(q); m != 0;) {
      const int i = 31 - __builtin_clz(m);
      if (cpp_word_at(lo, q + i, hi))
        return q + i;
      m ^= 1u << i;
    }
  }
#endif
  while (p > lo) {
    --p;
    if (cpp_word_at(lo, p, hi))
      return p;
  }
  return nullptr;
}

// The pre-scan for a file larger than the reader's buffer: the file is read
// once more through a block buffer of its own. The offset of the last
// position that may start a word, -1 when there is none, or the file's end
// when the file cannot be read this way, so that the token reader decides.
off_t last_cpp_word_in_file(const char* path) {
  constexpr off_t kUnknown = static_cast<off_t>(~0ull >> 1);
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // a FIFO must not block
  if (fd < 0)
    return kUnknown;
  // Only a regular file can be read twice; a pipe's bytes belong to the reader.
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return kUnknown;
  }
  constexpr size_t kBlock = 64 * 1024;
  // Carried over between blocks: the longest word less one byte, and the two
  // bytes before it that decide its start.
  constexpr size_t kKeep = 9;
  static unsigned char buf[kKeep + kBlock];  // reused for every large file
  size_t kept = 0;
  off_t buf_off = 0;  // file offset of buf[0]
  off_t last = -1;
  for (;;) {
    ssize_t n = read(fd, buf + kept, kBlock);
    if (n < 0) {
      last = kUnknown;  // a read error: leave it to the token reader
      break;
    }
    if (n == 0)
      break;
    size_t len = kept + static_cast<size_t>(n);
    if (const unsigned char* at = last_cpp_word(buf, buf + len); at != nullptr)
      last = buf_off + (at - buf);
    kept = len < kKeep ? len : kKeep;
    std::memmove(buf, buf + len - kept, kept);
    buf_off += static_cast<off_t>(len - kept);
  }
  close(fd);
  return last;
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
  // Both modes stay on after the rewind, for whichever parser follows: the
  // C++ parser sets them itself, and the C parser of a "c" file reads the
  // file with them on (so a single ':' is dropped there too), which is part
  // of its output.
  tok_sharp_mode = true;
  tok_scope_mode = true;
  off_t last = 0;  // no word token can start after this offset
  size_t len = 0;
  if (const unsigned char* bytes = tok_file_bytes(&len); bytes != nullptr) {
    // The file is in the reader's buffer already: scanned there, read once.
    const unsigned char* at = last_cpp_word(bytes, bytes + len);
    if (at == nullptr)
      return 0;
    last = at - bytes;
  } else {
    last = last_cpp_word_in_file(tok_path);
    if (last < 0)
      return 0;
  }
  int found = 0;
  // No interesting characters: only words, directive words and the end come
  // back. The loop stops at the first C++ word, or once the reader is past
  // the last place that could start one.
  for (;;) {
    int t = tok_next(tok_punct(""), cpp_word_lookup);
    if (t == TOK_EOF)
      break;
    if (t == CXXKW_CLASS || t == CXXKW_OPERATOR || t == CXXKW_TEMPLATE || t == CXXKW_VIRTUAL) {
      found = 1;
      break;
    }
    if (tok_offset() > last)
      break;
  }
  tok_rewind();
  return found;
}
