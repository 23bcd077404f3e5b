#include "scanner/tok.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "scanner/reserved.h"
#include "scanner/tok_buf.h"
#include "testutil/testutil.h"

namespace {

struct modes {
  bool newline = false;
  bool sharp = false;
  bool scope = false;
  bool yacc = false;
};

void set_modes(const modes& m) {
  tok_newline_mode = m.newline;
  tok_sharp_mode = m.sharp;
  tok_scope_mode = m.scope;
  tok_yacc_mode = m.yacc;
}

const char* mark_name(int code) {
  switch (code) {
  case PP_DEFINE:
    return "PP_DEFINE";
  case PP_IF:
    return "PP_IF";
  case PP_INCLUDE:
    return "PP_INCLUDE";
  case PP_PASTE:
    return "PP_PASTE";
  case YK_SECTION:
    return "YK_SECTION";
  case YK_CODE_BEGIN:
    return "YK_CODE_BEGIN";
  case YK_CODE_END:
    return "YK_CODE_END";
  case YK_TOKEN:
    return "YK_TOKEN";
  default:
    return nullptr;
  }
}

// One token as text: a word by its text, a reserved word as "KW:" and its
// text (or the mark's name), punctuation as itself, control bytes in hex.
// A code that is not what the lookup says of tok_token shows as "BAD".
std::string render(int t, tok_lookup lookup) {
  if (t == TOK_EOF)
    return "EOF";
  if (t == '\n')
    return "NL";
  if (t > 0 && t < 128) {
    if (t < ' ' || t == 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", t);
      return hex;
    }
    return std::string(1, static_cast<char>(t));
  }
  if (t != lookup(tok_token))
    return "BAD";
  if (t == TOK_SYMBOL)
    return tok_token;
  if (const char* name = mark_name(t))
    return name;
  return std::string("KW:") + tok_token;
}

struct render_opts {
  bool lines = false;   // "@lineno" after each token
  bool images = false;  // "[line image]" after each token
};

// Writes `src` to a file, opens it with the given modes and renders every
// token up to the end of the file, separated by blanks. `interested` lists
// the punctuation to deliver; nullptr: all of it.
std::string tokens(const std::string& src, const modes& m, tok_lookup lookup = c_reserved,
                   const char* interested = nullptr, render_opts o = {}) {
  write_file("t.c", src);
  if (!tok_open("t.c"))
    return "OPEN FAILED";
  set_modes(m);
  const tok_punct punct = interested != nullptr ? tok_punct_of(interested) : TOK_PUNCT_ALL;
  std::string r;
  for (int guard = 0; guard < 100000; ++guard) {
    const int t = tok_next(punct, lookup);
    if (!r.empty())
      r += ' ';
    r += render(t, lookup);
    if (o.lines)
      r += "@" + std::to_string(tok_lineno);
    if (o.images)
      r += std::string("[") + (tok_line ? tok_line : "none") + "]";
    if (t == TOK_EOF)
      break;
  }
  tok_close();
  return r;
}

struct token_case {
  const char* src;
  const char* interested;
  const char* want;
};

void check_cases(const token_case* begin, const token_case* end, const modes& m,
                 tok_lookup lookup = c_reserved, render_opts o = {}) {
  temp_dir dir;
  for (auto* c = begin; c != end; ++c) {
    EXPECT_EQ(c->want, tokens(c->src, m, lookup, c->interested, o)) << "source: " << c->src;
  }
}

constexpr const char* kAll = nullptr;  // every punctuation character comes back

TEST(Tok, SkipsWhatNamesNothing) {
  const token_case kCases[] = {
      {"int x = 42;\n", kAll, "KW:int x = ; EOF"},
      {"a.b\n", kAll, "a . b EOF"},
      {"a.b\n", "", "a b EOF"},
      {"0x1fUL 3.14e+10 1e5 12abc x\n", kAll, "+ x EOF"},
      {"9.x.y z\n", "", "z EOF"},
      {"_1 a_b2 __x\n", kAll, "_1 a_b2 __x EOF"},
      {"caf\xe9 na\xefve\xff\n", kAll, "caf\xe9 na\xefve\xff EOF"},
      {"x \"a b\\\" c\" y\n", kAll, "x y EOF"},
      {"x 'a' y '\\'' z\n", kAll, "x y z EOF"},
      {"a // b c\nd\n", kAll, "a d EOF"},
      {"a /* b\n c\n */ d\n", kAll, "a d EOF"},
      {"a /*/ b */ c\n", kAll, "a c EOF"},
      {"a /* b *\n/ c */ d\n", kAll, "a d EOF"},
      {"a / b /\n", kAll, "a b EOF"},
      {"a \\b c\n", kAll, "a c EOF"},
      {"a ## b :: c % d\n", kAll, "a # # b : : c % d EOF"},
      {"f(x, y);\n", "(;", "f ( x y ; EOF"},
      {"\"open\nstill in it\n", kAll, "EOF"},
      {"\"a\nb\" c\n", kAll, "c EOF"},
      {"'ab\nc\n", kAll, "c EOF"},
      {"x '\\\nc' y\n", kAll, "x y EOF"},
      {"a /* never closed\nb\n", kAll, "a EOF"},
      {"a\\\nb\n", kAll, "a b EOF"},
      {"last", kAll, "last EOF"},
      {"", kAll, "EOF"},
  };
  check_cases(std::begin(kCases), std::end(kCases), modes{});
}

TEST(Tok, NewlineModeCountsEveryLine) {
  const token_case kCases[] = {
      {"a\nb", kAll, "a@1 NL@1 b@2 NL@2 EOF@2"},
      {"a // c\nb\n", kAll, "a@1 NL@1 b@2 NL@2 EOF@2"},
      {"a /* 1\n2\n3 */ b\nc\n", kAll, "a@1 b@3 NL@3 c@4 NL@4 EOF@4"},
      {"a \\\nb\n", kAll, "a@1 b@2 NL@2 EOF@2"},
      {"a\r\nb\r\n", kAll, "a@1 NL@1 b@2 NL@2 EOF@2"},
      {"a\rb\n", kAll, "a@1 \\x0d@1 b@1 NL@1 EOF@1"},
      {"a\rb\n", "", "a@1 b@1 NL@1 EOF@1"},
      {"a\tb\fc\vd\n", kAll, "a@1 b@1 c@1 \\x0b@1 d@1 NL@1 EOF@1"},
      {"\n\n", kAll, "NL@1 NL@2 EOF@2"},
      {"'x\ny\n", kAll, "y@2 NL@2 EOF@2"},
      {"\"x\ny\"\nz\n", kAll, "NL@2 z@3 NL@3 EOF@3"},
  };
  check_cases(std::begin(kCases), std::end(kCases), modes{.newline = true}, c_reserved,
              {.lines = true});
}

TEST(Tok, NulByteEndsTheLineButNotTheLineCount) {
  temp_dir dir;
  const char kSrc[] = "a\0b c\nd\0\n\0\ne\n";
  const std::string src(kSrc, sizeof kSrc - 1);
  EXPECT_EQ("a@1[a] NL@1[a] d@2[d] NL@2[d] NL@3[] e@4[e] NL@4[e] EOF@4[none]",
            tokens(src, modes{.newline = true}, c_reserved, kAll, {.lines = true, .images = true}));
}

TEST(Tok, SharpMode) {
  const token_case kCases[] = {
      {"#define X 1\n", kAll, "PP_DEFINE X EOF"},
      {"# \t define X\n", kAll, "PP_DEFINE X EOF"},
      {"  #define X\n", kAll, "PP_DEFINE X EOF"},
      {"x # define y\n", kAll, "x define y EOF"},
      {"#foo bar\n", kAll, "#foo bar EOF"},
      {"a ## b\n", kAll, "a PP_PASTE b EOF"},
      {"a##b\n", "", "a PP_PASTE b EOF"},
      {"# /* c */ define\n", kAll, "define EOF"},
      {"#include <a.h>\n", kAll, "PP_INCLUDE < a . h > EOF"},
      {"#if 0\n", kAll, "PP_IF EOF"},
      // Outside newline mode the directive mark waits over the line end.
      {"#\nfoo\n", kAll, "#foo EOF"},
  };
  check_cases(std::begin(kCases), std::end(kCases), modes{.sharp = true});
}

TEST(Tok, SharpModeWithAssemblerWords) {
  const token_case kCases[] = {
      {"a ## b\n", kAll, "a b EOF"},
      {"#define ENTRY\n", kAll, "KW:#define KW:ENTRY EOF"},
      {"#include x\n", kAll, "#include x EOF"},
      {"entry call\n", kAll, "entry KW:call EOF"},
  };
  check_cases(std::begin(kCases), std::end(kCases), modes{.sharp = true}, asm_reserved);
}

TEST(Tok, ScopeMode) {
  const token_case kCases[] = {
      {"A::b\n", kAll, "A KW::: b EOF"},
      {"a : b ? c\n", kAll, "a b ? c EOF"},
      {"a : b\n", ":", "a b EOF"},
      {":::x\n", kAll, "KW::: x EOF"},
  };
  check_cases(std::begin(kCases), std::end(kCases), modes{.scope = true}, cpp_reserved);
  // The C table has no "::": the two colons are dropped.
  const token_case kCTable[] = {{"A::b\n", kAll, "A b EOF"}};
  check_cases(std::begin(kCTable), std::end(kCTable), modes{.scope = true}, c_reserved);
}

TEST(Tok, YaccMode) {
  const token_case kCases[] = {
      {"%%\n", kAll, "YK_SECTION EOF"},
      {"%{\n%}\n", kAll, "YK_CODE_BEGIN YK_CODE_END EOF"},
      {" %%\n %{\n", "", "EOF"},
      {" %{\n", kAll, "{ EOF"},
      {"%token NAME\n", kAll, "YK_TOKEN NAME EOF"},
      {"%foo x\n", kAll, "%foo x EOF"},
      {"% x\n", kAll, "x EOF"},
      {"%\n", kAll, "EOF"},
      {"a %token\n", kAll, "a token EOF"},
  };
  check_cases(std::begin(kCases), std::end(kCases), modes{.yacc = true});
  const token_case kModeOff[] = {{"%%\n", kAll, "% % EOF"}};
  check_cases(std::begin(kModeOff), std::end(kModeOff), modes{});
}

// The '#' of a directive and the '%' of a yacc word mark the next word; any
// token or skipped text between the sign and the word drops the mark, white
// space does not.
TEST(Tok, PrefixMarks) {
  const token_case kCases[] = {
      {"#\n%foo\n", kAll, "#foo EOF"},  // the directive's mark comes first
      {"%foo\n", kAll, "%foo EOF"},         {"# \"s\" foo\n", kAll, "foo EOF"},
      {"# 'c' foo\n", kAll, "foo EOF"},     {"#1 foo\n", kAll, "foo EOF"},
      {"#\\\nfoo\n", kAll, "foo EOF"},      {"%/x\n", kAll, "x EOF"},
      {"#;foo\n", "", "foo EOF"},           {"#;foo\n", kAll, "; foo EOF"},
      {"#:foo\n", kAll, ": foo EOF"},       {"#x ## y\n", kAll, "#x PP_PASTE y EOF"},
      {"# ## y\n", kAll, "PP_PASTE y EOF"}, {"#\n\n  define X\n", kAll, "PP_DEFINE X EOF"},
  };
  check_cases(std::begin(kCases), std::end(kCases), modes{.sharp = true, .yacc = true});
}

// The sets made by the compiler and at run time: each holds exactly the
// characters of its text, and bytes of 128 or more only in none.
TEST(Tok, PunctSetsHoldTheirCharacters) {
  struct Case {
    tok_punct set;
    const char* text;
  };
  const Case kCases[] = {
      {tok_punct(""), ""},
      {tok_punct("{}=;"), "{}=;"},
      {tok_punct("(),;[]{}=<>~@"), "(),;[]{}=<>~@"},
      {tok_punct("\x01\n?\x7f"), "\x01\n?\x7f"},
  };
  for (const auto& c : kCases) {
    const tok_punct at_run_time = tok_punct_of(c.text);
    std::string wrong;
    for (int ch = 1; ch < 128; ++ch) {
      const bool want = std::strchr(c.text, ch) != nullptr;
      if (c.set.has(ch) != want || at_run_time.has(ch) != want || !TOK_PUNCT_ALL.has(ch))
        wrong += std::to_string(ch) + " ";
    }
    EXPECT_EQ("", wrong) << c.text;
  }
  const tok_punct high = tok_punct_of("{\x80\xff}");
  for (int ch = 1; ch < 128; ++ch) EXPECT_EQ(ch == '{' || ch == '}', high.has(ch)) << ch;
}

// Each call delivers the punctuation of its own set: switching between two
// sets on every call gives each its own answer.
TEST(Tok, EachCallHasItsOwnSet) {
  temp_dir dir;
  write_file("t.c", "( ) ; ( ) ; ( )\n");
  ASSERT_TRUE(tok_open("t.c"));
  constexpr tok_punct kOpen("(");
  constexpr tok_punct kClose(")");
  std::string r;
  for (int i = 0;; ++i) {
    const int t = tok_next(i % 2 == 0 ? kOpen : kClose, c_reserved);
    r += render(t, c_reserved) + " ";
    if (t == TOK_EOF)
      break;
  }
  EXPECT_EQ("( ) ( ) ( ) EOF ", r);
  tok_close();
}

// A set computed at run time from text in the caller's own storage, which is
// rewritten between calls, as a parser's array on the stack is: each call
// delivers what the text holds at that call, though its address stays.
TEST(Tok, RunTimeSetFromTextRewrittenInPlace) {
  temp_dir dir;
  write_file("t.c", "( < ) > ( <\n");
  ASSERT_TRUE(tok_open("t.c"));
  char set[3] = "()";
  std::string r;
  for (int i = 0;; ++i) {
    set[0] = i % 2 == 0 ? '(' : '<';
    set[1] = i % 2 == 0 ? ')' : '>';
    const int t = tok_next(tok_punct_of(set), c_reserved);
    r += render(t, c_reserved) + " ";
    if (t == TOK_EOF)
      break;
  }
  EXPECT_EQ("( < ) > ( < EOF ", r);
  tok_close();
}

// tok_offset: where the reader stands in the file, by bytes.
TEST(Tok, OffsetFollowsTheReader) {
  temp_dir dir;
  write_file("t.c", "ab cd\r\nef\n");
  ASSERT_TRUE(tok_open("t.c"));
  tok_newline_mode = true;
  std::string r = std::to_string(tok_offset());
  for (int t = 0; t != TOK_EOF;) {
    t = tok_next(TOK_PUNCT_ALL, c_reserved);
    r += " " + render(t, c_reserved) + "@" + std::to_string(tok_offset());
  }
  EXPECT_EQ("0 ab@2 cd@5 NL@7 ef@9 NL@10 EOF@10", r);
  tok_rewind();
  EXPECT_EQ(0, tok_offset());
  tok_close();
}

TEST(Tok, CrLfGivesTheSameTokensAndImages) {
  const char* const kSources[] = {
      "int f(void)\n{\n  return 0; // done\n}\n",
      "#define X(a) \\\n  a ## b\n/* c\n */ x\n",
      "%%\nrule: 'x' \"y\" ;\n%%\n",
      "no newline at end",
      "\n\n\nx\n",
  };
  const modes m{.newline = true, .sharp = true, .yacc = true};
  temp_dir dir;
  for (const char* src : kSources) {
    std::string crlf;
    for (const char* p = src; *p; ++p) {
      if (*p == '\n')
        crlf += '\r';
      crlf += *p;
    }
    const render_opts o{.lines = true, .images = true};
    EXPECT_EQ(tokens(src, m, c_reserved, kAll, o), tokens(crlf, m, c_reserved, kAll, o)) << src;
  }
}

TEST(Tok, LongWordIsCutAndTheRestSkipped) {
  temp_dir dir;
  const std::string word(600, 'w');
  write_file("t.c", "#" + word + " " + word + "x next\n");
  ASSERT_TRUE(tok_open("t.c"));
  tok_sharp_mode = true;
  EXPECT_EQ(TOK_SYMBOL, tok_next(TOK_PUNCT_ALL, c_reserved));
  EXPECT_EQ("#" + word.substr(0, 510), std::string(tok_token));
  EXPECT_EQ(TOK_SYMBOL, tok_next(TOK_PUNCT_ALL, c_reserved));
  EXPECT_EQ(word.substr(0, 511), std::string(tok_token));
  EXPECT_EQ(TOK_SYMBOL, tok_next(TOK_PUNCT_ALL, c_reserved));
  EXPECT_STREQ("next", tok_token);
  EXPECT_EQ(TOK_EOF, tok_next(TOK_PUNCT_ALL, c_reserved));
  tok_close();
}

TEST(Tok, HugeLineIsReadWhole) {
  temp_dir dir;
  std::string src;
  const int kPairs = 10 * 1000 * 1000;  // a 20 MB line
  src.reserve(2 * kPairs + 16);
  for (int i = 0; i < kPairs; ++i) src += "a ";
  src += "\nend\n";
  write_file("t.c", src);
  ASSERT_TRUE(tok_open("t.c"));
  int words = 0;
  int t;
  while ((t = tok_next(TOK_PUNCT_ALL, c_reserved)) == TOK_SYMBOL && tok_lineno == 1) ++words;
  EXPECT_EQ(kPairs, words);
  EXPECT_EQ(TOK_SYMBOL, t);
  EXPECT_STREQ("end", tok_token);
  EXPECT_EQ(2, tok_lineno);
  EXPECT_EQ(TOK_EOF, tok_next(TOK_PUNCT_ALL, c_reserved));
  tok_close();
}

// Reads the open file twice, with tok_rewind between: each line's word,
// number, image and the look-ahead after it, as `lines` has them.
void read_lines_twice(const std::vector<std::string>& lines) {
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < lines.size(); ++i) {
      ASSERT_EQ(TOK_SYMBOL, tok_next(TOK_PUNCT_ALL, c_reserved)) << "line " << i;
      ASSERT_EQ("w" + std::to_string(i), tok_token);
      ASSERT_EQ(static_cast<int>(i + 1), tok_lineno);
      ASSERT_EQ(lines[i], tok_line);
      const int want = lines[i].find("/*") != std::string::npos ? '/'
                       : i + 1 < lines.size()                   ? 'w'
                                                                : -1;
      ASSERT_EQ(want, tok_peek_char(0)) << "line " << i;
      ASSERT_EQ(static_cast<int>(i + 1), tok_lineno);
      ASSERT_EQ(lines[i], tok_line);
    }
    EXPECT_EQ(TOK_EOF, tok_next(TOK_PUNCT_ALL, c_reserved));
    tok_rewind();
    EXPECT_EQ(0, tok_lineno);
    EXPECT_EQ(nullptr, tok_line);
  }
}

// Writes `src` into the FIFO `name` (made here) from a thread, whose open
// waits for the reader's. The destructor also releases a writer whose reader
// never came or stopped early.
class fifo_writer {
 public:
  fifo_writer(const std::string& name, std::string src) : name_(name) {
    if (mkfifo(name.c_str(), 0600) != 0)
      throw std::runtime_error("mkfifo failed");
    thread_ = std::thread([name, src = std::move(src)] {
      // A reader that has gone makes the write fail with EPIPE; the signal
      // stays pending on this thread, which ends.
      sigset_t pipe_signal;
      sigemptyset(&pipe_signal);
      sigaddset(&pipe_signal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
      const int fd = open(name.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0)
        return;
      for (size_t done = 0; done < src.size();) {
        const ssize_t n = write(fd, src.data() + done, src.size() - done);
        if (n < 0 && errno == EINTR)
          continue;
        if (n <= 0)
          break;
        done += static_cast<size_t>(n);
      }
      close(fd);
    });
  }
  ~fifo_writer() {
    // A reader's open lets a writer still waiting in its open go on; once this
    // reader is closed too, its writes fail and it ends.
    const int fd = open(name_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
      close(fd);
    thread_.join();
  }
  fifo_writer(const fifo_writer&) = delete;
  fifo_writer& operator=(const fifo_writer&) = delete;

 private:
  std::string name_;
  std::thread thread_;
};

// Many lines of varied length, some longer than the reader's block, so that
// lines cross every block boundary; after each line's word the look-ahead
// must see the first non-blank byte of the following text. Read twice, with
// tok_rewind between, from a regular file and from a FIFO.
TEST(Tok, LinesAcrossBlocksKeepNumbersImagesAndPeeks) {
  temp_dir dir;
  std::vector<std::string> lines;
  std::string src;
  for (int i = 0; i < 30000; ++i) {
    std::string line = "w" + std::to_string(i) + std::string((i * 37) % 200, ' ');
    if (i % 7000 == 6999)
      line += "/*" + std::string(300 * 1024, 'c') + "*/";
    lines.push_back(line);
    src += line + (i % 3 == 0 ? "\r\n" : "\n");
  }
  write_file("t.c", src);
  for (const char* kind : {"regular file", "FIFO"}) {
    SCOPED_TRACE(kind);
    std::unique_ptr<fifo_writer> writer;
    const char* path = "t.c";
    if (std::strcmp(kind, "FIFO") == 0) {
      writer = std::make_unique<fifo_writer>("fifo.c", src);
      path = "fifo.c";
    }
    ASSERT_TRUE(tok_open(path));
    read_lines_twice(lines);
    EXPECT_EQ(0, tok_read_error());
    tok_close();
  }
}

// Unseekable input is kept up to tok_unseekable_limit bytes; past it the
// reader ends there and reports EFBIG.
TEST(Tok, UnseekableInputPastTheLimit) {
  temp_dir dir;
  std::string src;
  for (int i = 0; i < 500; ++i) {
    char line[8];
    std::snprintf(line, sizeof line, "w%04d\n", i);
    src += line;  // 6 bytes a line
  }
  const struct {
    size_t limit;
    int words;
    const char* last;
    int err;
  } kCases[] = {
      {1000, 167, "w016", EFBIG},  // 166 lines and 4 bytes of the next
      {3000, 500, "w0499", 0},     // exactly the limit
      {2999, 500, "w0499", EFBIG},
  };
  const size_t saved = tok_unseekable_limit;
  int n = 0;
  for (const auto& c : kCases) {
    tok_unseekable_limit = c.limit;
    const std::string fifo = "f" + std::to_string(n++) + ".c";
    fifo_writer writer(fifo, src);
    ASSERT_TRUE(tok_open(fifo.c_str())) << c.limit;
    int words = 0;
    std::string last;
    while (tok_next(TOK_PUNCT_ALL, c_reserved) != TOK_EOF) {
      ++words;
      last = tok_token;
    }
    EXPECT_EQ(c.words, words) << c.limit;
    EXPECT_EQ(c.last, last) << c.limit;
    EXPECT_EQ(c.err, tok_read_error()) << c.limit;
    tok_close();
  }
  tok_unseekable_limit = saved;
}

// A read that fails (EIO here) ends the file where it failed; the error is
// kept across tok_rewind and cleared by the next tok_open.
TEST(Tok, ReadErrorEndsTheFile) {
  temp_dir dir;
  write_file("t.c", "a\nb\nc\nd\n");
  write_file("ok.c", "z\n");
  const struct {
    size_t budget;  // bytes read before the failure
    const char* want;
    int err;
  } kCases[] = {
      {0, "EOF", EIO},
      {3, "a b EOF", EIO},  // "b" without its line end, delivered as a last line
      {4, "a b EOF", EIO},
      {100, "a b c d EOF", 0},
  };
  for (const auto& c : kCases) {
    tok_read = read_then_fail;
    read_fault_budget = c.budget;
    ASSERT_TRUE(tok_open("t.c"));
    std::string got;
    for (int t = 0; t != TOK_EOF;) {
      t = tok_next(TOK_PUNCT_ALL, c_reserved);
      got += (got.empty() ? "" : " ") + render(t, c_reserved);
    }
    EXPECT_EQ(c.want, got) << c.budget;
    EXPECT_EQ(c.err, tok_read_error()) << c.budget;
    read_fault_budget = 100;
    tok_rewind();
    EXPECT_EQ(c.err, tok_read_error()) << "after the rewind, " << c.budget;
    tok_close();
    tok_read = ::read;
    ASSERT_TRUE(tok_open("ok.c"));
    EXPECT_EQ(0, tok_read_error()) << "the next file, " << c.budget;
    tok_close();
  }
}

// Arbitrary bytes in every mode: the reader ends, counts every line (a last
// line without a newline too) and delivers only words of 1 to 511 bytes.
TEST(Tok, AnyBytesEndWithEveryLineCounted) {
  temp_dir dir;
  unsigned seed = 12345;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  const char kBytes[] = "\n\r\0\t \"'/*\\#:%{}abc_9\x80\xff";
  for (int round = 0; round < 64; ++round) {
    std::string src;
    const int len = static_cast<int>(next() % 4000);
    for (int i = 0; i < len; ++i) {
      src +=
          next() % 4 == 0 ? static_cast<char>(next() & 0xff) : kBytes[next() % (sizeof kBytes - 1)];
    }
    int want_lines = 0;
    for (char ch : src) want_lines += ch == '\n';
    if (!src.empty() && src.back() != '\n')
      ++want_lines;
    write_file("t.c", src);
    ASSERT_TRUE(tok_open("t.c"));
    set_modes({.newline = (round & 1) != 0,
               .sharp = (round & 2) != 0,
               .scope = (round & 4) != 0,
               .yacc = (round & 8) != 0});
    const tok_lookup lookup = (round & 16) ? cpp_reserved : c_reserved;
    int t;
    int count = 0;
    while ((t = tok_next(round & 32 ? tok_punct("{}") : TOK_PUNCT_ALL, lookup)) != TOK_EOF &&
           count < 100000) {
      ++count;
      if (t == TOK_SYMBOL) {
        const size_t n = std::strlen(tok_token);
        ASSERT_TRUE(n >= 1 && n <= 511) << "round " << round;
      }
      if (count % 7 == 0)
        tok_peek_char(count % 2);
    }
    EXPECT_EQ(TOK_EOF, t) << "round " << round;
    EXPECT_EQ(want_lines, tok_lineno) << "round " << round;
    EXPECT_EQ(nullptr, tok_line) << "round " << round;
    tok_close();
  }
}

TEST(Tok, PeekLooksAheadWithoutReading) {
  struct Case {
    const char* src;
    const char* steps;  // n: tok_next, 0/1: tok_peek_char(0/1)
    const char* want;
  };
  // After each step: the token or peeked byte, the line number, the image.
  const Case kCases[] = {
      {"f\n(\n", "n0nn", "f@1[f] '('@1[f] NL@1[f] (@2[(]"},
      {"f\r\n(\r\n", "n0n1", "f@1[f] '('@1[f] NL@1[f] '('@1[f]"},
      {"f // c\n", "n0", "f@1[f // c] '/'@1[f // c]"},
      {"f  (x\n", "n101", "f@1[f  (x] ' '@1[f  (x] '('@1[f  (x] '('@1[f  (x]"},
      {"f\nx\n", "n1n1", "f@1[f] '\n'@1[f] NL@1[f] 'x'@1[f]"},
      {"f\n\n \t\r\n  \fg\n", "n0", "f@1[f] 'g'@1[f]"},
      {"f\n", "n0n0", "f@1[f] -1@1[f] NL@1[f] -1@1[f]"},
      {"  \n x\n", "01nn", "'x'@0[none] ' '@0[none] NL@1[  ] x@2[ x]"},
      {"", "01", "-1@0[none] -1@0[none]"},
      // The peek is raw: comments and literals are not known to it.
      {"f\n/* c */ (\n", "n0", "f@1[f] '/'@1[f]"},
  };
  temp_dir dir;
  for (const auto& c : kCases) {
    write_file("t.c", c.src);
    ASSERT_TRUE(tok_open("t.c"));
    tok_newline_mode = true;
    std::string r;
    for (const char* s = c.steps; *s; ++s) {
      if (!r.empty())
        r += ' ';
      if (*s == 'n') {
        r += render(tok_next(TOK_PUNCT_ALL, c_reserved), c_reserved);
      } else {
        const int ch = tok_peek_char(*s - '0');
        r += ch < 0 ? std::to_string(ch) : "'" + std::string(1, static_cast<char>(ch)) + "'";
      }
      r += "@" + std::to_string(tok_lineno) + "[" + (tok_line ? tok_line : "none") + "]";
    }
    EXPECT_EQ(c.want, r) << "source: " << c.src;
    tok_close();
  }
}

TEST(Tok, PeekLeavesTheTokenText) {
  temp_dir dir;
  write_file("t.c", "word\n(\n");
  ASSERT_TRUE(tok_open("t.c"));
  ASSERT_EQ(TOK_SYMBOL, tok_next(TOK_PUNCT_ALL, c_reserved));
  EXPECT_EQ('(', tok_peek_char(0));
  EXPECT_EQ('\n', tok_peek_char(1));  // the blank look-ahead moved to the line end
  EXPECT_STREQ("word", tok_token);
  tok_close();
}

TEST(Tok, PushbackGivesTheSameTokenAgain) {
  temp_dir dir;
  write_file("t.c", "{ int x {\n");
  ASSERT_TRUE(tok_open("t.c"));
  // Punctuation given back before any word was read still comes back.
  tok_token[0] = '\0';
  EXPECT_EQ('{', tok_next(TOK_PUNCT_ALL, c_reserved));
  tok_pushback();
  EXPECT_EQ('{', tok_next(TOK_PUNCT_ALL, c_reserved));
  EXPECT_EQ(CKW_INT, tok_next(TOK_PUNCT_ALL, c_reserved));
  tok_pushback();
  EXPECT_EQ(CKW_INT, tok_next(TOK_PUNCT_ALL, c_reserved));
  EXPECT_STREQ("int", tok_token);
  EXPECT_EQ(TOK_SYMBOL, tok_next(TOK_PUNCT_ALL, c_reserved));
  EXPECT_EQ('{', tok_next(TOK_PUNCT_ALL, c_reserved));
  tok_pushback();
  EXPECT_EQ('{', tok_next(TOK_PUNCT_ALL, c_reserved));
  EXPECT_STREQ("x", tok_token);  // the text current at the push-back
  EXPECT_EQ(TOK_EOF, tok_next(TOK_PUNCT_ALL, c_reserved));
  EXPECT_EQ(TOK_EOF, tok_next(TOK_PUNCT_ALL, c_reserved));
  tok_close();
}

TEST(Tok, RewindStartsOverWithTheModesKept) {
  temp_dir dir;
  write_file("t.c", "a\nb");
  ASSERT_TRUE(tok_open("t.c"));
  tok_newline_mode = true;
  std::string first, second;
  for (int t = 0; t != TOK_EOF;)
    first += render(t = tok_next(TOK_PUNCT_ALL, c_reserved), c_reserved) + " ";
  tok_rewind();
  EXPECT_EQ(0, tok_lineno);
  EXPECT_EQ(nullptr, tok_line);
  EXPECT_TRUE(tok_newline_mode);
  for (int t = 0; t != TOK_EOF;)
    second += render(t = tok_next(TOK_PUNCT_ALL, c_reserved), c_reserved) + " ";
  EXPECT_EQ("a NL b NL EOF ", first);
  EXPECT_EQ(first, second);
  tok_close();
}

TEST(Tok, OpenResetsStateAndModes) {
  temp_dir dir;
  write_file("t.c", "");
  ASSERT_TRUE(tok_open("t.c"));
  EXPECT_STREQ("t.c", tok_path);
  EXPECT_EQ(0, tok_lineno);
  EXPECT_EQ(nullptr, tok_line);
  tok_newline_mode = tok_sharp_mode = tok_scope_mode = tok_yacc_mode = true;
  EXPECT_EQ(TOK_EOF, tok_next(TOK_PUNCT_ALL, c_reserved));
  EXPECT_EQ(0, tok_lineno);
  EXPECT_EQ(nullptr, tok_line);
  tok_close();
  write_file("u.c", "x\n");
  ASSERT_TRUE(tok_open("./u.c"));
  EXPECT_STREQ("./u.c", tok_path);
  EXPECT_FALSE(tok_newline_mode || tok_sharp_mode || tok_scope_mode || tok_yacc_mode);
  tok_close();
}

TEST(Tok, FilesThatAreNotSources) {
  temp_dir dir;
  EXPECT_FALSE(tok_open("missing.c"));
  struct Case {
    const char* path;
    int err;  // tok_read_error
  };
  const Case kCases[] = {{".", EISDIR}, {"/dev/null", 0}};
  for (const auto& c : kCases) {
    ASSERT_TRUE(tok_open(c.path)) << c.path;
    EXPECT_EQ(-1, tok_peek_char(0)) << c.path;
    EXPECT_EQ(TOK_EOF, tok_next(TOK_PUNCT_ALL, c_reserved)) << c.path;
    EXPECT_EQ(0, tok_lineno) << c.path;
    tok_rewind();
    EXPECT_EQ(TOK_EOF, tok_next(TOK_PUNCT_ALL, c_reserved)) << c.path;
    EXPECT_EQ(c.err, tok_read_error()) << c.path;
    tok_close();
  }
}

TEST(Tok, AtColumn0) {
  temp_dir dir;
  write_file("t.c", "{\n {\n}x }\n");
  ASSERT_TRUE(tok_open("t.c"));
  std::string r = tok_at_column0() ? "+" : "-";
  for (int t = 0; t != TOK_EOF;) {
    t = tok_next(tok_punct("{}"), c_reserved);
    r += " " + render(t, c_reserved) + (tok_at_column0() ? "+" : "-");
  }
  EXPECT_EQ("- {+ {- }+ x- }- EOF-", r);
  tok_close();
}

// One push-back slot: a second push-back before the first was taken would
// lose a token. Debug and sanitized builds stop there.
TEST(TokDeathTest, SecondPushbackIsCaughtInCheckedBuilds) {
  if (!TOK_CHECKS)
    GTEST_SKIP() << "an optimized build does not check the reader's rules";
  temp_dir dir;
  write_file("t.c", "a b\n");
  ASSERT_TRUE(tok_open("t.c"));
  EXPECT_EQ(TOK_SYMBOL, tok_next(TOK_PUNCT_ALL, c_reserved));
  tok_pushback();
  EXPECT_DEATH(tok_pushback(), "pending");
  tok_close();
}

TEST(TokDeathTest, PathOf512BytesEndsTheRun) {
  temp_dir dir;
  write_file("t.c", "x\n");
  // Extra slashes make the path as long as wanted and still name t.c.
  std::string path = dir.path() + "/t.c";
  path.insert(dir.path().size(), 511 - path.size(), '/');
  ASSERT_EQ(511u, path.size());
  ASSERT_TRUE(tok_open(path.c_str()));
  EXPECT_EQ(path, tok_path);
  tok_close();
  path.insert(dir.path().size(), "/");
  EXPECT_EXIT(tok_open(path.c_str()), testing::ExitedWithCode(1), "^vexscan: buffer overflow");
}

}  // namespace
