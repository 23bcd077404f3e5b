/*
 * Checks the four reserved-word lookups against the lists they are built from. Each language
 * appears once in kLanguages, pairing its lookup with the bounds of its word list, and every test
 * walks that array. Listed words must come back with their own code, each family of codes must be
 * consecutive, and other languages' words and near misses of a language's own words must answer 0.
 * A last table pins texts whose code differs between languages or is absent from some.
 */
#include "scanner/reserved.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "scanner/tok.h"

namespace {

// begin and end bound one of the constexpr word lists of scanner/reserved.h, which live for the
// whole run, so copies of this struct never dangle.
struct language {
  const char* name;
  tok_lookup lookup;
  const reserved_word* begin;
  const reserved_word* end;
};

// CodesRunWithoutGaps picks entries by index, 0 c, 1 cpp, 2 java, 3 asm, so reordering this array
// changes what it checks.
const language kLanguages[] = {
    {"c", c_reserved, std::begin(kCReservedWords), std::end(kCReservedWords)},
    {"cpp", cpp_reserved, std::begin(kCppReservedWords), std::end(kCppReservedWords)},
    {"java", java_reserved, std::begin(kJavaReservedWords), std::end(kJavaReservedWords)},
    {"asm", asm_reserved, std::begin(kAsmReservedWords), std::end(kAsmReservedWords)},
};

// The set of texts a language knows.
std::set<std::string> texts_of(const language& l) {
  std::set<std::string> s;
  for (auto* e = l.begin; e != l.end; ++e) s.insert(e->text);
  return s;
}

TEST(Reserved, EveryListedWordIsFoundWithItsCode) {
  for (const auto& l : kLanguages) {
    for (auto* e = l.begin; e != l.end; ++e) {
      EXPECT_EQ(e->code, l.lookup(e->text)) << l.name << " " << e->text;
    }
  }
}

// Each family of codes runs without a gap from its first code: keywords from
// TOK_FIRST_RESERVED, directive words from 2001, yacc words from 3001.
TEST(Reserved, CodesRunWithoutGaps) {
  struct Case {
    const char* name;
    const language& l;
    int first;
    int count;
  };
  const Case kCases[] = {
      {"c keywords", kLanguages[0], TOK_FIRST_RESERVED, 36},
      {"c directives", kLanguages[0], PP_FIRST_DIRECTIVE, 16},
      {"c yacc", kLanguages[0], 3001, 11},
      {"cpp keywords", kLanguages[1], TOK_FIRST_RESERVED, 57},
      {"cpp directives", kLanguages[1], 2001, 16},
      {"java keywords", kLanguages[2], TOK_FIRST_RESERVED, 53},
      {"asm words", kLanguages[3], TOK_FIRST_RESERVED, 10},
  };
  for (const auto& c : kCases) {
    std::set<int> codes;
    for (auto* e = c.l.begin; e != c.l.end; ++e) {
      // A family is the codes from first up to first + 999, so the C keywords 1001..1036 are
      // counted apart from the directives 2001..2016 of the same list.
      if (e->code >= c.first && e->code < c.first + 1000)
        codes.insert(e->code);
    }
    // The codes are distinct ints in a set, so count of them, least first and greatest first +
    // count - 1 together leave no gap: 36 codes from 1001 must end at 1036.
    EXPECT_EQ(static_cast<size_t>(c.count), codes.size()) << c.name;
    if (!codes.empty()) {
      EXPECT_EQ(c.first, *codes.begin()) << c.name;
      EXPECT_EQ(c.first + c.count - 1, *codes.rbegin()) << c.name;
    }
  }
  size_t total = 0;
  for (const auto& l : kLanguages) total += static_cast<size_t>(l.end - l.begin);
  // 199 words, the same four counts the static_asserts of scanner/reserved.cc demand.
  EXPECT_EQ(63u + 73u + 53u + 10u, total);
}

// A word that only another language lists is a plain symbol.
TEST(Reserved, OtherLanguagesWordsAreSymbols) {
  std::set<std::string> all;
  for (const auto& l : kLanguages) {
    const auto own = texts_of(l);
    all.insert(own.begin(), own.end());
  }
  for (const auto& l : kLanguages) {
    const auto own = texts_of(l);
    for (const auto& t : all) {
      // Texts the language lists itself are skipped, since "if" or "#define" have codes in several
      // languages.
      if (own.count(t) == 0) {
        EXPECT_EQ(0, l.lookup(t.c_str())) << l.name << " " << t;
      }
    }
  }
}

// Case flips, proper prefixes and extensions of listed words are not words,
// unless they are listed themselves ("#if" of "#ifdef", "do" of "double").
TEST(Reserved, OnlyTheWholeExactTextMatches) {
  for (const auto& l : kLanguages) {
    const auto own = texts_of(l);
    std::vector<std::string> near;
    for (const auto& t : own) {
      std::string flipped = t;
      for (char& ch : flipped) {
        const unsigned char u = static_cast<unsigned char>(ch);
        if (std::isalpha(u)) {
          ch = static_cast<char>(std::islower(u) ? std::toupper(u) : std::tolower(u));
          // Only the first letter is flipped; a text without letters, such as "##" or "::", stays
          // equal to itself and is then skipped as listed.
          break;
        }
      }
      near.push_back(flipped);
      // n starts at 0, so the empty string is asked too; it answers 0 because the lookup rejects
      // length 0 before hashing.
      for (size_t n = 0; n < t.size(); ++n) near.push_back(t.substr(0, n));
      near.push_back(t + "x");
      // A byte above 0x7f checks that high bytes are compared as plain bytes.
      near.push_back(t + "\xe9");
    }
    for (const auto& t : near) {
      if (own.count(t) == 0) {
        EXPECT_EQ(0, l.lookup(t.c_str())) << l.name << " '" << t << "'";
      }
    }
  }
}

TEST(Reserved, NamedCases) {
  struct Case {
    tok_lookup lookup;
    const char* text;
    int want;
  };
  const Case kCases[] = {
      {cpp_reserved, "Class", 0},
      {asm_reserved, "entry", 0},
      {c_reserved, "class", 0},
      {cpp_reserved, "wchar_t", 0},
      {c_reserved, "#define", PP_DEFINE},
      {cpp_reserved, "#define", PP_DEFINE},
      {asm_reserved, "#define", ASMKW_DEFINE},
      {asm_reserved, "#include", 0},
      {c_reserved, "%token", YK_TOKEN},
      {cpp_reserved, "%token", 0},
      {cpp_reserved, "templat", 0},
      {c_reserved, "char", 1007},
      {cpp_reserved, "char", 1008},
      {c_reserved, "##", 2009},
      {cpp_reserved, "::", 1057},
      {c_reserved, "%{", 3002},
      {java_reserved, "widefp", 1053},
      {asm_reserved, "JSBENTRY", 1010},
      {asm_reserved, "GLOBAL_ENTRY", 1009},
      {asm_reserved, "call", 1001},
      {asm_reserved, "ENTRYX", 0},
      {java_reserved, "#define", 0},
      {c_reserved, "", 0},
      {asm_reserved, "", 0},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.want, c.lookup(c.text)) << "'" << c.text << "'";
}

}  // namespace
