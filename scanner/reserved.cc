#include "scanner/reserved.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

struct reserved_word {
  const char* text;
  int code;
};

constexpr int bytecmp(const char* a, const char* b) {
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

template <size_t N>
constexpr bool sorted_by_text(const reserved_word (&t)[N]) {
  for (size_t i = 1; i < N; ++i)
    if (bytecmp(t[i - 1].text, t[i].text) >= 0) return false;
  return true;
}

constexpr reserved_word kCWords[] = {
    {"##", PP_PASTE},
    {"#assert", PP_ASSERT},
    {"#define", PP_DEFINE},
    {"#elif", PP_ELIF},
    {"#else", PP_ELSE},
    {"#endif", PP_ENDIF},
    {"#error", PP_ERROR},
    {"#ident", PP_IDENT},
    {"#if", PP_IF},
    {"#ifdef", PP_IFDEF},
    {"#ifndef", PP_IFNDEF},
    {"#include", PP_INCLUDE},
    {"#line", PP_LINE},
    {"#pragma", PP_PRAGMA},
    {"#undef", PP_UNDEF},
    {"#warning", PP_WARNING},
    {"%%", YK_SECTION},
    {"%left", YK_LEFT},
    {"%nonassoc", YK_NONASSOC},
    {"%right", YK_RIGHT},
    {"%start", YK_START},
    {"%term", YK_TERM},
    {"%token", YK_TOKEN},
    {"%type", YK_TYPE},
    {"%union", YK_UNION},
    {"%{", YK_CODE_BEGIN},
    {"%}", YK_CODE_END},
    {"__P", CKW___P},
    {"__attribute__", CKW___ATTRIBUTE__},
    {"asm", CKW_ASM},
    {"auto", CKW_AUTO},
    {"break", CKW_BREAK},
    {"case", CKW_CASE},
    {"char", CKW_CHAR},
    {"const", CKW_CONST},
    {"continue", CKW_CONTINUE},
    {"default", CKW_DEFAULT},
    {"do", CKW_DO},
    {"double", CKW_DOUBLE},
    {"else", CKW_ELSE},
    {"enum", CKW_ENUM},
    {"extern", CKW_EXTERN},
    {"float", CKW_FLOAT},
    {"for", CKW_FOR},
    {"goto", CKW_GOTO},
    {"if", CKW_IF},
    {"int", CKW_INT},
    {"long", CKW_LONG},
    {"register", CKW_REGISTER},
    {"return", CKW_RETURN},
    {"short", CKW_SHORT},
    {"signed", CKW_SIGNED},
    {"sizeof", CKW_SIZEOF},
    {"static", CKW_STATIC},
    {"struct", CKW_STRUCT},
    {"switch", CKW_SWITCH},
    {"typedef", CKW_TYPEDEF},
    {"union", CKW_UNION},
    {"unsigned", CKW_UNSIGNED},
    {"void", CKW_VOID},
    {"volatile", CKW_VOLATILE},
    {"wchar_t", CKW_WCHAR_T},
    {"while", CKW_WHILE},
};

constexpr reserved_word kCppWords[] = {
    {"##", PP_PASTE},
    {"#assert", PP_ASSERT},
    {"#define", PP_DEFINE},
    {"#elif", PP_ELIF},
    {"#else", PP_ELSE},
    {"#endif", PP_ENDIF},
    {"#error", PP_ERROR},
    {"#ident", PP_IDENT},
    {"#if", PP_IF},
    {"#ifdef", PP_IFDEF},
    {"#ifndef", PP_IFNDEF},
    {"#include", PP_INCLUDE},
    {"#line", PP_LINE},
    {"#pragma", PP_PRAGMA},
    {"#undef", PP_UNDEF},
    {"#warning", PP_WARNING},
    {"::", CXXKW_SCOPE},
    {"__P", CXXKW___P},
    {"__attribute__", CXXKW___ATTRIBUTE__},
    {"asm", CXXKW_ASM},
    {"auto", CXXKW_AUTO},
    {"break", CXXKW_BREAK},
    {"case", CXXKW_CASE},
    {"catch", CXXKW_CATCH},
    {"char", CXXKW_CHAR},
    {"class", CXXKW_CLASS},
    {"const", CXXKW_CONST},
    {"continue", CXXKW_CONTINUE},
    {"default", CXXKW_DEFAULT},
    {"delete", CXXKW_DELETE},
    {"do", CXXKW_DO},
    {"double", CXXKW_DOUBLE},
    {"else", CXXKW_ELSE},
    {"enum", CXXKW_ENUM},
    {"explicit", CXXKW_EXPLICIT},
    {"extern", CXXKW_EXTERN},
    {"float", CXXKW_FLOAT},
    {"for", CXXKW_FOR},
    {"friend", CXXKW_FRIEND},
    {"goto", CXXKW_GOTO},
    {"if", CXXKW_IF},
    {"inline", CXXKW_INLINE},
    {"int", CXXKW_INT},
    {"long", CXXKW_LONG},
    {"mutable", CXXKW_MUTABLE},
    {"namespace", CXXKW_NAMESPACE},
    {"new", CXXKW_NEW},
    {"operator", CXXKW_OPERATOR},
    {"overload", CXXKW_OVERLOAD},
    {"private", CXXKW_PRIVATE},
    {"protected", CXXKW_PROTECTED},
    {"public", CXXKW_PUBLIC},
    {"register", CXXKW_REGISTER},
    {"return", CXXKW_RETURN},
    {"short", CXXKW_SHORT},
    {"signed", CXXKW_SIGNED},
    {"sizeof", CXXKW_SIZEOF},
    {"static", CXXKW_STATIC},
    {"struct", CXXKW_STRUCT},
    {"switch", CXXKW_SWITCH},
    {"template", CXXKW_TEMPLATE},
    {"this", CXXKW_THIS},
    {"throw", CXXKW_THROW},
    {"try", CXXKW_TRY},
    {"typedef", CXXKW_TYPEDEF},
    {"typename", CXXKW_TYPENAME},
    {"union", CXXKW_UNION},
    {"unsigned", CXXKW_UNSIGNED},
    {"using", CXXKW_USING},
    {"virtual", CXXKW_VIRTUAL},
    {"void", CXXKW_VOID},
    {"volatile", CXXKW_VOLATILE},
    {"while", CXXKW_WHILE},
};

constexpr reserved_word kJavaWords[] = {
    {"abstract", JKW_ABSTRACT},
    {"boolean", JKW_BOOLEAN},
    {"break", JKW_BREAK},
    {"byte", JKW_BYTE},
    {"case", JKW_CASE},
    {"catch", JKW_CATCH},
    {"char", JKW_CHAR},
    {"class", JKW_CLASS},
    {"const", JKW_CONST},
    {"continue", JKW_CONTINUE},
    {"default", JKW_DEFAULT},
    {"do", JKW_DO},
    {"double", JKW_DOUBLE},
    {"else", JKW_ELSE},
    {"extends", JKW_EXTENDS},
    {"false", JKW_FALSE},
    {"final", JKW_FINAL},
    {"finally", JKW_FINALLY},
    {"float", JKW_FLOAT},
    {"for", JKW_FOR},
    {"goto", JKW_GOTO},
    {"if", JKW_IF},
    {"implements", JKW_IMPLEMENTS},
    {"import", JKW_IMPORT},
    {"instanceof", JKW_INSTANCEOF},
    {"int", JKW_INT},
    {"interface", JKW_INTERFACE},
    {"long", JKW_LONG},
    {"native", JKW_NATIVE},
    {"new", JKW_NEW},
    {"null", JKW_NULL},
    {"package", JKW_PACKAGE},
    {"private", JKW_PRIVATE},
    {"protected", JKW_PROTECTED},
    {"public", JKW_PUBLIC},
    {"return", JKW_RETURN},
    {"short", JKW_SHORT},
    {"static", JKW_STATIC},
    {"strictfp", JKW_STRICTFP},
    {"super", JKW_SUPER},
    {"switch", JKW_SWITCH},
    {"synchronized", JKW_SYNCHRONIZED},
    {"this", JKW_THIS},
    {"throw", JKW_THROW},
    {"throws", JKW_THROWS},
    {"transient", JKW_TRANSIENT},
    {"true", JKW_TRUE},
    {"try", JKW_TRY},
    {"union", JKW_UNION},
    {"void", JKW_VOID},
    {"volatile", JKW_VOLATILE},
    {"while", JKW_WHILE},
    {"widefp", JKW_WIDEFP},
};

static_assert(std::size(kCWords) == 63 && sorted_by_text(kCWords), "the lookup halves this table");
static_assert(std::size(kCppWords) == 73 && sorted_by_text(kCppWords), "the lookup halves this table");
static_assert(std::size(kJavaWords) == 53 && sorted_by_text(kJavaWords), "the lookup halves this table");

// The lookup runs for every word of every file, most of which are not
// reserved, so each sorted table is also laid out as an open-addressing hash
// table built at compile time: a word hashes to one slot and is mostly
// rejected there by an empty slot or a length mismatch, without a string
// comparison. The answers are exactly those of a binary search over the
// sorted table: a whole, byte-for-byte equal text gives its code.
constexpr int kMaxText = 13;  // longest text of any table ("__attribute__")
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
constexpr hash_table make_hash(const reserved_word (&t)[N]) {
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
    if (probe > h.max_probe) h.max_probe = probe;
  }
  return h;
}

template <size_t N>
constexpr int max_len(const reserved_word (&t)[N]) {
  size_t m = 0;
  for (const auto& w : t) m = text_len(w.text) > m ? text_len(w.text) : m;
  return static_cast<int>(m);
}

constexpr hash_table kCHash = make_hash(kCWords);
constexpr hash_table kCppHash = make_hash(kCppWords);
constexpr hash_table kJavaHash = make_hash(kJavaWords);
static_assert(max_len(kCWords) <= kMaxText && max_len(kCppWords) <= kMaxText &&
                  max_len(kJavaWords) <= kMaxText,
              "longer words are rejected before hashing");
static_assert(kCHash.max_probe <= 2 && kCppHash.max_probe <= 2 && kJavaHash.max_probe <= 2,
              "the hash spreads the words");

// The length of `word` when it is at most kMaxText bytes, else -1. With SSE2
// the NUL is found in one or two aligned 16-byte loads (an aligned load
// never crosses into another page, so reading past the string's end is
// harmless; the address sanitizer is told so), without a branch per byte.
#if defined(__SSE2__)
[[gnu::no_sanitize_address]] inline int short_length(const char* word) {
  const auto addr = reinterpret_cast<uintptr_t>(word);
  const auto* block = reinterpret_cast<const __m128i*>(addr & ~uintptr_t{15});
  const unsigned off = static_cast<unsigned>(addr & 15);
  const __m128i zero = _mm_setzero_si128();
  unsigned nul = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(block), zero))) >> off;
  if (nul == 0) {
    if (16 - off > kMaxText) return -1;
    nul = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(block + 1), zero)))
          << (16 - off);
  }
  const int len = __builtin_ctz(nul | (1u << 31));
  return len <= kMaxText ? len : -1;
}
#else
inline int short_length(const char* word) {
  int len = 0;
  while (word[len] != '\0') {
    if (++len > kMaxText) return -1;
  }
  return len;
}
#endif

inline int hash_lookup(const hash_table& h, const char* word) {
  const int len = short_length(word);
  if (len <= 0) return 0;
  for (size_t i = slot_of(word, static_cast<size_t>(len));; i = (i + 1) & (kSlots - 1)) {
    const hash_slot& s = h.slot[i];
    if (s.text == nullptr) return 0;
    if (s.len == len) {
      int k = 0;
      while (k < len && s.text[k] == word[k]) ++k;
      if (k == len) return s.code;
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
  if (len == 0 || len > static_cast<size_t>(kMaxText)) return 0;
  alignas(16) static constexpr unsigned char kOnes[32] = {
      0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
      0xff, 0xff, 0xff, 0xff, 0xff};
  // The first `len` bytes of the mask are 0xff, the rest 0.
  const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kOnes + 16 - len));
  const __m128i w = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(word)), keep);
  for (size_t i = slot_of(word, len);; i = (i + 1) & (kSlots - 1)) {
    const hash_slot& s = h.slot[i];
    if (s.text == nullptr) return 0;
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.padded));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(w, t)) == 0xffff) return s.code;
  }
}
#else
inline int sized_lookup(const hash_table& h, const char* word, size_t) { return hash_lookup(h, word); }
#endif

}  // namespace

int reserved_lookup_sized(int (*lookup)(const char*), const char* word, size_t len) {
  if (lookup == c_reserved) return sized_lookup(kCHash, word, len);
  if (lookup == cpp_reserved) return sized_lookup(kCppHash, word, len);
  if (lookup == java_reserved) return sized_lookup(kJavaHash, word, len);
  return lookup(word);
}

int c_reserved(const char* word) { return hash_lookup(kCHash, word); }
int cpp_reserved(const char* word) { return hash_lookup(kCppHash, word); }
int java_reserved(const char* word) { return hash_lookup(kJavaHash, word); }

int asm_reserved(const char* word) {
  auto is = [word](const char* text) { return std::strcmp(word, text) == 0; };
  switch (word[0]) {
    case '#':
      return is("#define") ? ASMKW_DEFINE : 0;
    case 'A':
      return is("ALTENTRY") ? ASMKW_ALTENTRY : 0;
    case 'C':
      return is("C_LABEL") ? ASMKW_C_LABEL : 0;
    case 'E':
      return is("ENTRY") ? ASMKW_ENTRY : is("EXT") ? ASMKW_EXT : 0;
    case 'G':
      return is("GLOBAL_ENTRY") ? ASMKW_GLOBAL_ENTRY : 0;
    case 'J':
      return is("JSBENTRY") ? ASMKW_JSBENTRY : 0;
    case 'N':
      return is("NENTRY") ? ASMKW_NENTRY : 0;
    case 'S':
      return is("SYMBOL_NAME") ? ASMKW_SYMBOL_NAME : 0;
    case 'c':
      return is("call") ? ASMKW_CALL : 0;
    default:
      return 0;
  }
}
