// Fuzzes the token reader in every mode combination the parsers use, with each
// language's lookup, and checks the properties the parsers rely on:
//   - every token consumes input: a file of n bytes ends within n + 2 tokens,
//     and TOK_EOF repeats once reached;
//   - codes are in range, punctuation is one the caller asked for, '\n' comes
//     only in newline mode, a word's text is non-empty and fits tok_token;
//   - tok_rewind replays the same tokens, texts and line numbers;
//   - tok_peek_char never moves tok_lineno, tok_line or tok_token, and
//     tok_peek_char(1) leaves the token stream as it was;
//   - tok_pushback makes the next tok_next return the same code and text;
//   - tok_offset never goes back within a pass and never passes the end;
//   - detect_cpp, which reads tokens only up to the last place its raw
//     filter leaves, answers as tokenizing the whole file does.
// Input: byte 0 chooses modes, lookup and interested set; byte 1 seeds the
// order of peeks and push-backs; the rest is the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "scanner/detect_cpp.h"
#include "scanner/reserved.h"
#include "scanner/tok.h"

namespace {

struct modes {
  bool sharp, newline, scope, yacc;
};
// C and asm, yacc, C++, Java, and detect_cpp's pre-scan.
constexpr modes kModes[] = {{true, true, false, false},
                            {true, true, false, true},
                            {true, true, true, false},
                            {false, false, false, false},
                            {true, false, true, false}};
constexpr tok_lookup kLookups[] = {c_reserved, cpp_reserved, java_reserved, asm_reserved};
// nullptr (all punctuation) and the sets the parsers pass, as text: the
// property checks read the text, the reader a set made from it.
constexpr const char* kInterested[] = {nullptr, "{}=;~(),", "<>", "{}();,=\n#:%"};

struct token {
  int code;
  std::string text;  // for words and two-character tokens only
  int lineno;
};

bool has_text(int code) { return code == TOK_SYMBOL || code >= 1001; }

[[noreturn]] void broken(const char* what, size_t index) {
  std::fprintf(stderr, "token reader property broken: %s (token %zu)\n", what, index);
  std::abort();
}

// A small deterministic generator for the schedule of peeks and push-backs.
struct schedule {
  uint32_t state;
  unsigned next(unsigned n) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % n;
  }
};

void check_token(int code, const char* interested, bool newline, size_t i) {
  if (code < TOK_EOF || (code > 127 && code < 1001))
    broken("code out of range", i);
  if (code == '\n' && !newline)
    broken("line end outside newline mode", i);
  if (code > 0 && code <= 127 && code != '\n' && interested != nullptr &&
      std::strchr(interested, code) == nullptr) {
    broken("punctuation nobody asked for", i);
  }
  if (has_text(code) && (tok_token[0] == '\0' || std::strlen(tok_token) >= TOK_MAX)) {
    broken("word without text", i);
  }
}

void check_peek(int immediate, size_t i) {
  int lineno = tok_lineno;
  const char* line = tok_line;
  std::string text = tok_token;
  int c = tok_peek_char(immediate);
  if (c < -1 || c > 255)
    broken("peek out of range", i);
  if (tok_lineno != lineno || tok_line != line || text != tok_token)
    broken("peek moved", i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2)
    return -1;
  const modes& m = kModes[data[0] % 5];
  tok_lookup lookup = kLookups[(data[0] / 5) % 4];
  const char* interested = kInterested[(data[0] / 20) % 4];
  const tok_punct punct = interested != nullptr ? tok_punct_of(interested) : TOK_PUNCT_ALL;
  uint32_t seed = data[1];
  data += 2;
  size -= 2;

  static const std::string path = fuzz_scratch_dir() + "/input";
  fuzz_write_file(path, data, size);
  if (!tok_open(path.c_str()))
    std::abort();
  tok_sharp_mode = m.sharp;
  tok_newline_mode = m.newline;
  tok_scope_mode = m.scope;
  tok_yacc_mode = m.yacc;

  // Pass 1: the plain stream.
  std::vector<token> seen;
  const size_t max_tokens = size + 2;
  off_t offset = 0;
  for (;;) {
    int code = tok_next(punct, lookup);
    check_token(code, interested, m.newline, seen.size());
    if (tok_offset() < offset || tok_offset() > static_cast<off_t>(size))
      broken("offset went back or past the end", seen.size());
    offset = tok_offset();
    if (code == TOK_EOF)
      break;
    seen.push_back({code, has_text(code) ? tok_token : "", tok_lineno});
    if (seen.size() > max_tokens)
      broken("more tokens than bytes", seen.size());
  }
  if (tok_next(punct, lookup) != TOK_EOF)
    broken("EOF did not repeat", seen.size());

  // Pass 2: the same stream again, with immediate peeks and push-backs.
  tok_rewind();
  if (tok_lineno != 0)
    broken("rewind kept the line number", 0);
  schedule s{seed};
  for (size_t i = 0; i <= seen.size(); ++i) {
    if (s.next(3) == 0)
      check_peek(1, i);
    int code = tok_next(punct, lookup);
    if (i == seen.size()) {
      if (code != TOK_EOF)
        broken("replay runs longer", i);
      break;
    }
    const token& want = seen[i];
    if (code != want.code || tok_lineno != want.lineno ||
        (has_text(code) && want.text != tok_token)) {
      broken("replay differs", i);
    }
    // An empty tok_token makes nothing pending (no word read yet).
    if (s.next(4) == 0 && tok_token[0] != '\0') {
      std::string text = tok_token;
      tok_pushback();
      int again = tok_next(punct, lookup);
      if (again != code || text != tok_token || tok_lineno != want.lineno) {
        broken("push-back did not return the token", i);
      }
    }
  }

  // Pass 3: peeks that skip white space may consume blanks the way the
  // parsers expect; only their own promises are checked here.
  tok_rewind();
  for (size_t i = 0; i < max_tokens; ++i) {
    check_peek(static_cast<int>(s.next(2)), i);
    (void)tok_at_column0();
    if (tok_next(punct, lookup) == TOK_EOF)
      break;
  }
  tok_close();

  // Pass 4: detect_cpp against the whole token stream.
  if (!tok_open(path.c_str()))
    std::abort();
  tok_sharp_mode = tok_scope_mode = true;
  int want = 0;
  for (int t; want == 0 && (t = tok_next(tok_punct(""), cpp_reserved)) != TOK_EOF;) {
    want = t == CXXKW_CLASS || t == CXXKW_OPERATOR || t == CXXKW_TEMPLATE || t == CXXKW_VIRTUAL;
  }
  tok_close();
  if (!tok_open(path.c_str()))
    std::abort();
  if (detect_cpp() != want)
    broken("detect_cpp differs from the tokens", 0);
  tok_close();
  return 0;
}
