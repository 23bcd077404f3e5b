// detect_cpp settles most files from their raw bytes before any token is
// read. These cases hold the filter to the token reader's own answer: for
// every input the result must equal that of tokenizing the whole file with
// the C++ table and stopping at the first of the four words.
#include <gtest/gtest.h>

#include <string>

#include "scanner/reserved.h"
#include "scanner/run_loop.h"
#include "scanner/tok.h"
#include "testutil/testutil.h"

namespace {

// The answer by tokenizing alone, on a fresh reader.
int tokenized_answer(const char* path) {
  if (!tok_open(path)) return -1;
  tok_sharp_mode = true;
  tok_scope_mode = true;
  int found = 0;
  for (int t; (t = tok_next("", cpp_reserved)) != TOK_EOF;) {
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
  if (!tok_open(path)) return "cannot open";
  const int found = detect_cpp();
  const int t = tok_next(nullptr, cpp_reserved);
  std::string r = std::to_string(found) + " " + (t == TOK_EOF ? "EOF" : tok_token) + ":" +
                  std::to_string(tok_lineno);
  tok_close();
  return r;
}

std::string first_word(const char* path) {
  if (!tok_open(path)) return "cannot open";
  tok_sharp_mode = true;
  tok_scope_mode = true;
  const int t = tok_next(nullptr, cpp_reserved);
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

// Inputs built from fragments around each word, to reach combinations that
// the table above does not list: every answer must match the tokenizer's.
TEST(DetectCpp, FragmentsAroundEveryWord) {
  const char* kWords[] = {"class", "operator", "template", "virtual", "clas", "templat"};
  const char* kBefore[] = {"", " ", "_", "a", "9", "\\", "\\a", "\\\\a", "/*", "*/", "//",
                           "\"", "'", "#", "\n#", "\xff", ".", "0x", "\n", "\r"};
  const char* kAfter[] = {"", " ", "_", "s", "1", "\n", "*/", "\"", "'", "\xc3", "(", "\0"};
  temp_dir tmp;
  int cases = 0;
  for (const char* w : kWords) {
    for (const char* b : kBefore) {
      for (const char* a : kAfter) {
        const std::string src = std::string("int x;\n") + b + w + a + "\n";
        write_file("x.c", src);
        const int want = tokenized_answer("x.c");
        ASSERT_GE(want, 0);
        ASSERT_EQ(std::to_string(want) + " " + first_word("x.c"), detected("x.c"))
            << "before [" << b << "] word [" << w << "] after [" << a << "]";
        ++cases;
      }
    }
  }
  EXPECT_EQ(6 * 20 * 12, cases);
}

}  // namespace
