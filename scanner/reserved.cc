#include "scanner/reserved.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>
#include <iterator>

namespace {

constexpr int bytecmp(const char* a, const char* b) {
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

template <size_t N>
constexpr bool distinct_texts(const reserved_word (&t)[N]) {
  for (size_t i = 0; i < N; ++i)
    for (size_t j = i + 1; j < N; ++j)
      if (bytecmp(t[i].text, t[j].text) == 0)
        return false;
  return true;
}

static_assert(std::size(kCReservedWords) == 63 && distinct_texts(kCReservedWords),
              "36 keywords, 16 directive words, 11 yacc words, each once");
static_assert(std::size(kCppReservedWords) == 73 && distinct_texts(kCppReservedWords),
              "56 keywords, the scope mark, 16 directive words, each once");
static_assert(std::size(kJavaReservedWords) == 53 && distinct_texts(kJavaReservedWords),
              "53 keywords, each once");
static_assert(std::size(kAsmReservedWords) == 10 && distinct_texts(kAsmReservedWords),
              "10 words, each once");

// The lookup runs for every word of every file, most of which are not
// reserved, so each list is laid out as an open-addressing hash table built
// at compile time: a word hashes to one slot and is mostly rejected there by
// an empty slot or a length mismatch, without a string comparison. Only a
// whole, byte-for-byte equal text gives its code.
constexpr int kMaxText = 13;    // longest text of any table ("__attribute__")
constexpr size_t kSlots = 256;  // slot_of answers 8 bits
static_assert(kMaxText < 16, "a text and its NUL fit a padded slot");

// The slot of a word comes from its length and its first, second and last
// bytes: cheap to compute, and enough to spread every table (checked below).
constexpr size_t slot_of(const char* s, size_t len) {
  const unsigned key = static_cast<unsigned char>(s[0]) |
                       static_cast<unsigned>(static_cast<unsigned char>(s[1])) << 8 |
                       static_cast<unsigned>(static_cast<unsigned char>(s[len - 1])) << 16 |
                       static_cast<unsigned>(len) << 24;
  return (key * 0x9E3779C1u) >> 24;  // top 8 bits; the factor was chosen for few collisions
}

constexpr size_t text_len(const char* s) {
  size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

struct hash_slot {
  const char* text;  // null: empty
  int len;
  int code;
  // The text again, NUL-padded to 16 bytes, for the sized lookup's single
  // 16-byte comparison.
  char padded[16];
};

struct hash_table {
  hash_slot slot[kSlots];
  int max_probe;  // longest run of slots a lookup may walk
};

template <size_t N>
constexpr hash_table make_hash(const reserved_word (&list)[N]) {
  // Inserted in byte order of the texts: the order fixes which word of a
  // collision walks further, and this one keeps every walk short.
  reserved_word t[N] = {};
  for (size_t i = 0; i < N; ++i) {
    size_t k = i;
    for (; k > 0 && bytecmp(t[k - 1].text, list[i].text) > 0; --k) t[k] = t[k - 1];
    t[k] = list[i];
  }
  hash_table h{};
  h.max_probe = 0;
  for (const auto& w : t) {
    const size_t len = text_len(w.text);
    size_t i = slot_of(w.text, len);
    int probe = 1;
    while (h.slot[i].text != nullptr) {
      i = (i + 1) & (kSlots - 1);
      ++probe;
    }
    h.slot[i] = {w.text, static_cast<int>(len), w.code, {}};
    for (size_t k = 0; k < len; ++k) h.slot[i].padded[k] = w.text[k];
    if (probe > h.max_probe)
      h.max_probe = probe;
  }
  return h;
}

template <size_t N>
constexpr int max_len(const reserved_word (&t)[N]) {
  size_t m = 0;
  for (const auto& w : t) m = text_len(w.text) > m ? text_len(w.text) : m;
  return static_cast<int>(m);
}

static_assert(max_len(kCReservedWords) <= kMaxText && max_len(kCppReservedWords) <= kMaxText &&
                  max_len(kJavaReservedWords) <= kMaxText && max_len(kAsmReservedWords) <= kMaxText,
              "longer words are rejected before hashing");

// The length of `word` when it is at most kMaxText bytes, else -1. Reads no
// byte past the NUL, nor more than kMaxText + 1 bytes.
int short_length(const char* word) {
  int len = 0;
  while (word[len] != '\0') {
    if (++len > kMaxText)
      return -1;
  }
  return len;
}

int hash_lookup(const hash_table& h, const char* word) {
  const int len = short_length(word);
  if (len <= 0)
    return 0;
  for (size_t i = slot_of(word, static_cast<size_t>(len));; i = (i + 1) & (kSlots - 1)) {
    const hash_slot& s = h.slot[i];
    if (s.text == nullptr)
      return 0;
    if (s.len == len) {
      int k = 0;
      while (k < len && s.text[k] == word[k]) ++k;
      if (k == len)
        return s.code;
    }
  }
}

#if defined(__SSE2__)
// The token reader's lookup: the length is known, and 16 bytes may be read
// from the word's start, so the word is compared with a slot's padded text in
// one step -- no length scan and no byte loop whose exit the branch predictor
// cannot guess. Bytes past the word are masked off, so equal 16 bytes mean
// equal texts of equal length.
inline int sized_lookup(const hash_table& h, const char* word, size_t len) {
  if (len == 0 || len > static_cast<size_t>(kMaxText))
    return 0;
  alignas(16) static constexpr unsigned char kOnes[32] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                                          0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                                          0xff, 0xff, 0xff, 0xff};
  // The first `len` bytes of the mask are 0xff, the rest 0.
  const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kOnes + 16 - len));
  const __m128i w = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(word)), keep);
  for (size_t i = slot_of(word, len);; i = (i + 1) & (kSlots - 1)) {
    const hash_slot& s = h.slot[i];
    if (s.text == nullptr)
      return 0;
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.padded));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(w, t)) == 0xffff)
      return s.code;
  }
}
#else
inline int sized_lookup(const hash_table& h, const char* word, size_t) {
  return hash_lookup(h, word);
}
#endif

}  // namespace

struct reserved_table {
  hash_table hash;
};

constexpr reserved_table reserved_c_table{make_hash(kCReservedWords)};
constexpr reserved_table reserved_cpp_table{make_hash(kCppReservedWords)};
constexpr reserved_table reserved_java_table{make_hash(kJavaReservedWords)};
constexpr reserved_table reserved_asm_table{make_hash(kAsmReservedWords)};
static_assert(reserved_c_table.hash.max_probe <= 2 && reserved_cpp_table.hash.max_probe <= 2 &&
                  reserved_java_table.hash.max_probe <= 2 && reserved_asm_table.hash.max_probe <= 2,
              "the hash spreads the words");

int reserved_find(const reserved_table& table, const char* word) {
  return hash_lookup(table.hash, word);
}

int reserved_find_sized(const reserved_table& table, const char* word, size_t len) {
  return sized_lookup(table.hash, word, len);
}
