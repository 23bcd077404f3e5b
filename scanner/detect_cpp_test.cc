// detect_cpp settles most files from their raw bytes before any token is
// read. These cases hold the filter to the token reader's own answer: for
// every input the result must equal that of tokenizing the whole file with
// the C++ table and stopping at the first of the four words.
#include "scanner/detect_cpp.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "scanner/reserved.h"
#include "scanner/tok.h"
#include "testutil/scan.h"
#include "testutil/testutil.h"

namespace {

// The answer by tokenizing alone, on a fresh reader.
int tokenized_answer(const char* path) {
  if (!tok_open(path))
    return -1;
  tok_sharp_mode = true;
  tok_scope_mode = true;
  int found = 0;
  for (int t; (t = tok_next(tok_punct(""), cpp_reserved)) != TOK_EOF;) {
    if (t == CXXKW_CLASS || t == CXXKW_OPERATOR || t == CXXKW_TEMPLATE || t == CXXKW_VIRTUAL) {
      found = 1;
      break;
    }
  }
  tok_close();
  return found;
}

// detect_cpp's answer and, after it, the first word and its line: the
// reader must be back at the start either way.
std::string detected(const char* path) {
  if (!tok_open(path))
    return "cannot open";
  const int found = detect_cpp();
  const int t = tok_next(TOK_PUNCT_ALL, cpp_reserved);
  std::string r = std::to_string(found) + " " + (t == TOK_EOF ? "EOF" : tok_token) + ":" +
                  std::to_string(tok_lineno);
  tok_close();
  return r;
}

std::string first_word(const char* path) {
  if (!tok_open(path))
    return "cannot open";
  tok_sharp_mode = true;
  tok_scope_mode = true;
  const int t = tok_next(TOK_PUNCT_ALL, cpp_reserved);
  std::string r = std::string(t == TOK_EOF ? "EOF" : tok_token) + ":" + std::to_string(tok_lineno);
  tok_close();
  return r;
}

TEST(DetectCpp, AgreesWithTheTokenReader) {
  const std::string big(300 * 1024, ' ');  // larger than the reader's buffer
  const std::string block(64 * 1024, 'x');
  const struct {
    const char* name;
    std::string src;
    int want;
  } kCases[] = {
      {"plain C", "int f(void) { return 0; }\n", 0},
      {"word at start of file", "class A;\n", 1},
      {"word at end, no newline", "int x; virtual", 1},
      {"after punctuation", "x.class = 1;\n", 1},
      {"inside an identifier", "int subclass, classes, operators;\n", 0},
      {"after a digit: a number", "int a = 1class;\n", 0},
      {"number with a dot", "int a = 1.class;\n", 0},
      {"backslash takes a letter", "\\xclass A;\n", 1},
      {"backslash takes a backslash", "\\\\xclass A;\n", 0},
      {"byte >= 128 before", "int \xe9template;\n", 0},
      {"byte >= 128 after", "int template\xe9;\n", 0},
      {"in a block comment", "/* template <T> */ int y;\n", 0},
      {"in a line comment", "// operator\nint y;\n", 0},
      {"in a string", "char *s = \"virtual\";\n", 0},
      {"after an apostrophe literal", "char c = 'x'; operator\n", 1},
      {"directive word", "#class\n", 0},
      {"directive with a blank", "# virtual\n", 0},
      {"paste then word", "a ## template\n", 1},
      {"after a NUL ends its line", std::string("int x;\0 class A;\n", 17), 0},
      {"NUL before the word's line", std::string("\0\nclass A;\n", 11), 1},
      {"CR LF lines", "int x;\r\ntemplate<class T> T f();\r\n", 1},
      {"large file, word at the end", big + "\nclass A;\n", 1},
      {"large file, no word", big + "\nint classy;\n", 0},
      {"large file, word across a 64 KiB block", std::string(65536 - 3, ' ') + "virtual f;\n" + big,
       1},
      {"large file, backslash before a block edge",
       std::string(65536 - 2, ' ') + "\\xclass A;\n" + big, 1},
      {"large file, word char before a block edge",
       std::string(65536 - 1, ' ') + "xclass A;\n" + big, 0},
      // The tokens are read only up to the last place that could hold a
      // word: the answer must not change with where those places are.
      {"comment word first, real word after", "/* class */\nint x; virtual f;\n", 1},
      {"real word first, comment word after", "virtual f;\n/* class */\n", 1},
      {"comment words only, then code", "/* class */ // virtual\nint x;\nint y;\n", 0},
      {"last place in a string", "int x;\nchar *s = \"template\";\n", 0},
      {"last place inside a longer word", "/* class */ int x_template;\n", 0},
      {"last place after a directive sign", "int x;\n#class\n", 0},
      {"large file, comment word at the start only", "/* class */\n" + big, 0},
      {"large file, real word then a comment word", "class A;\n" + big + "/* virtual */\n", 1},
      {"large file, comment word then a real word", "// template\n" + big + "virtual f;\n", 1},
      {"long word", block + "operator", 0},
      {"empty", "", 0},
  };
  temp_dir tmp;
  for (const auto& c : kCases) {
    write_file("x.c", c.src);
    ASSERT_EQ(c.want, tokenized_answer("x.c")) << c.name << ": the case's own expectation";
    const std::string want = std::to_string(c.want) + " " + first_word("x.c");
    EXPECT_EQ(want, detected("x.c")) << c.name;
  }
}

// Runs detect_cpp over `src` and renders its answer, whether it left the
// modes the C++ parser wants on, and the first token the reader gives
// afterwards (it must be back at the start).
std::string detect(const std::string& src) {
  temp_dir tmp;
  write_file("x.c", src);
  if (!tok_open("x.c"))
    return "cannot open";
  int found = detect_cpp();
  std::string modes = tok_sharp_mode && tok_scope_mode ? "" : " modes-off";
  int first = tok_next(TOK_PUNCT_ALL, cpp_reserved);
  std::string r = std::to_string(found) + modes + " first " +
                  (first == TOK_EOF ? "EOF" : tok_token) + ":" + std::to_string(tok_lineno);
  tok_close();
  return r;
}

TEST(DetectCpp, NamedCases) {
  const struct {
    std::string src;
    std::string want;
  } kCases[] = {
      {"int main(void) { return 0; }\n", "0 first int:1"},
      {"int x;\ntemplate <class T> T f(T);\n", "1 first int:1"},
      {"int x;\n\nclass A {};\n", "1 first int:1"},
      {"A operator+(A, A);\n", "1 first A:1"},
      {"struct S { virtual void f(); };\n", "1 first struct:1"},
      {"/* class template */ int y;\n", "0 first int:1"},
      {"// virtual\nint y;\n", "0 first int:2"},
      {"char *s = \"operator\"; char c = 'c';\n", "0 first char:1"},
      {"int classy, templates, virtual_;\n", "0 first int:1"},
      {"#define K class\n", "1 first #define:1"},
      {"", "0 first EOF:0"},
      // Words that straddle the raw pre-check's 64 KiB reads.
      {std::string(65533, ' ') + "class A;\n", "1 first class:1"},
      {std::string(65535, '\n') + "operator\n", "1 first operator:65536"},
      {std::string(200000, 'x') + " v\n",
       "0 first " + std::string(200000, 'x').substr(0, 511) + ":1"},
      {std::string("x\0junk\nclass A;\n", 15), "1 first x:1"},  // a NUL ends no line
  };
  for (const auto& c : kCases) EXPECT_EQ(c.want, detect(c.src)) << c.src.substr(0, 80);
}

// Inputs built from fragments around each word, to reach combinations that
// the table above does not list: every answer must match the tokenizer's.
TEST(DetectCpp, FragmentsAroundEveryWord) {
  const char* kWords[] = {"class", "operator", "template", "virtual", "clas", "templat"};
  const char* kBefore[] = {"",   " ",  "_", "a", "9",   "\\",   "\\a", "\\\\a", "/*", "*/",
                           "//", "\"", "'", "#", "\n#", "\xff", ".",   "0x",    "\n", "\r"};
  // std::string, so that the NUL fragment is one byte, not an empty string.
  const std::string kAfter[] = {"",   " ",  "_", "z",    "1", "\n",
                                "*/", "\"", "'", "\xc3", "(", std::string(1, '\0')};
  temp_dir tmp;
  std::set<std::string> sources;
  int found = 0;
  for (const char* w : kWords) {
    for (const char* b : kBefore) {
      for (const std::string& a : kAfter) {
        const std::string src = std::string("int x;\n") + b + w + a + "\n";
        write_file("x.c", src);
        const int want = tokenized_answer("x.c");
        ASSERT_GE(want, 0);
        ASSERT_EQ(std::to_string(want) + " " + first_word("x.c"), detected("x.c"))
            << "before [" << b << "] word [" << w << "] after [" << a << "]";
        sources.insert(src);
        found += want;
      }
    }
  }
  // Every combination is a different input (no fragment repeats another),
  // and both answers occur.
  EXPECT_EQ(6u * 20u * 12u, sources.size());
  EXPECT_GT(found, 0);
  EXPECT_LT(found, 6 * 20 * 12);
}

}  // namespace
