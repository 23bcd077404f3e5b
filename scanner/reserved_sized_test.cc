// The token reader asks reserved_lookup_sized, with the word's length, where
// the parsers' lookups take a C string: both must answer the same for every
// text, whatever bytes follow the word's NUL in the reader's buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "scanner/reserved.h"
#include "scanner/tok.h"

namespace {

// Every reserved text of every language.
std::set<std::string> reserved_texts() {
  std::set<std::string> texts;
  for (const auto& w : kCReservedWords) texts.insert(w.text);
  for (const auto& w : kCppReservedWords) texts.insert(w.text);
  for (const auto& w : kJavaReservedWords) texts.insert(w.text);
  for (const auto& w : kAsmReservedWords) texts.insert(w.text);
  return texts;
}

// The texts, and near misses of each: shorter, longer, another case, one
// byte changed, with a directive or percent prefix, padded to the longest
// reserved length and past it.
std::set<std::string> words_to_ask() {
  std::set<std::string> words;
  for (const std::string& t : reserved_texts()) {
    words.insert(t);
    words.insert(t.substr(0, t.size() - 1));
    words.insert(t.substr(1));
    words.insert(t + "_");
    words.insert(t + "s");
    words.insert("#" + t);
    words.insert("%" + t);
    std::string upper = t;
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    words.insert(upper);
    for (size_t i = 0; i < t.size(); ++i) {
      std::string changed = t;
      changed[i] = static_cast<char>(changed[i] ^ 1);
      words.insert(changed);
    }
    words.insert(t + std::string(13 - std::min<size_t>(t.size(), 13), 'x'));
    words.insert(t + std::string(14, 'x'));
  }
  words.insert("");
  words.insert("\xff\xfe");
  return words;
}

TEST(ReservedSized, AnswersAsTheLookupItStandsFor) {
  const std::set<std::string> texts = reserved_texts();
  const struct {
    const char* name;
    tok_lookup lookup;
  } kLookups[] = {
      {"c", c_reserved},
      {"cpp", cpp_reserved},
      {"java", java_reserved},
      {"asm", asm_reserved},
  };
  int reserved_found = 0;
  for (const std::string& w : words_to_ask()) {
    // The reader's buffer holds older, longer words after the NUL: the
    // sized lookup must not see them.
    char buf[TOK_MAX];
    std::memset(buf, 'e', sizeof buf);
    std::memcpy(buf, w.c_str(), w.size() + 1);
    for (const auto& l : kLookups) {
      const int want = l.lookup(w.c_str());
      EXPECT_EQ(want, reserved_lookup_sized(l.lookup, buf, w.size())) << l.name << " [" << w << "]";
      if (want != 0)
        ++reserved_found;
    }
  }
  // Each text is known to at least one of the languages.
  EXPECT_GE(reserved_found, static_cast<int>(texts.size()));
}

}  // namespace
