// The assembler parser: looks only at the first word of each line, for the
// entry-point macros (ENTRY(name) and kin), "#define NAME(" and "call" with
// its target. Symbol mode reports nothing from assembler files.
#include <cctype>
#include <cstring>

#include "scanner/def_lookup.h"
#include "scanner/options.h"
#include "scanner/parsers.h"
#include "scanner/reserved.h"
#include "scanner/tag.h"
#include "scanner/tok.h"

namespace {

struct asm_state {
  int target;
  bool line_start;  // the next token is the first of its line
};

// Every token, read by the main loop or a step, moves line_start: a line end
// sets it, anything else clears it.
int asm_next(asm_state& st) {
  int t = tok_next(TOK_PUNCT_ALL, asm_reserved);
  st.line_start = (t == '\n');
  return t;
}

// A definition (an entry point, a macro with arguments) or a use (a call's
// target) on the current line; the trace shows level 0.
void asm_def(const char* name, char kind, unsigned flags) {
  tag_def(0, name, tok_lineno, tok_line, kind, TAG_CLASSIC | flags);
}
void asm_use(const char* name) { tag_use(0, name, tok_lineno, tok_line, TAG_CALL); }

// ENTRY '(' name ... ')' : the name is a definition. The rest of the macro
// call is skipped up to its ')' or the line end, whichever comes first.
void asm_entry(asm_state& st) {
  if (asm_next(st) != '(')
    return;
  int t = asm_next(st);
  if (t == TOK_SYMBOL) {
    asm_def(tok_token, TAG_LABEL, 0);
    t = asm_next(st);
  }
  // ENTRY() and ENTRY( at a line end: the token after '(' already ends the
  // skip, so the next line is not swallowed.
  while (t != ')' && t != '\n' && t != TOK_EOF) t = asm_next(st);
}

// "#define" NAME '(' ... : only a '(' directly after the name makes a macro
// with arguments. The index takes the others too, as macros the classic scan
// does not report. The rest of the line is skipped.
void asm_define(asm_state& st) {
  if (asm_next(st) != TOK_SYMBOL)
    return;
  if (tok_peek_char(1) == '(')
    asm_def(tok_token, TAG_MACRO, TAG_PARAMS);
  else if (st.target == SCAN_ALL)
    tag_def(0, tok_token, tok_lineno, tok_line, TAG_MACRO, 0);
  else
    return;
  int t;
  do {
    t = asm_next(st);
  } while (t != '\n' && t != TOK_EOF);
}

// "call" EXT '(' name / "call" _name : a reference when the project defines
// the name. The leading underscore of a bare target is the C compiler's, and
// is not part of the name; a macro's argument is looked up as written.
void asm_call(asm_state& st) {
  switch (asm_next(st)) {
  case ASMKW_EXT:
  case ASMKW_SYMBOL_NAME:
  case ASMKW_C_LABEL:
    if (asm_next(st) != '(' || asm_next(st) != TOK_SYMBOL)
      return;
    if (st.target == SCAN_ALL || def_lookup(tok_token))
      asm_use(tok_token);
    return;
  case TOK_SYMBOL:
    // The index takes the target as written, as ELF objects name it.
    if (st.target == SCAN_ALL) {
      asm_use(tok_token);
      return;
    }
    // A lone "_" names nothing: no empty key is looked up.
    if (tok_token[0] == '_' && tok_token[1] != '\0' && def_lookup(tok_token + 1))
      asm_use(tok_token + 1);
    return;
  default:
    return;
  }
}

// The entry-point macros of other names, for the index: an upper-case word
// with ENTRY in it (LOCAL_LIBM_ENTRY, ENTRY_CHK) or one of a few others.
bool is_entry_macro(const char* word) {
  static const char* const kOthers[] = {"EALIGN", "LEAF", "NESTED", "LABEL", "PSEUDO"};
  for (const char* p = word; *p != '\0'; ++p) {
    if (!std::isupper(static_cast<unsigned char>(*p)) && *p != '_' &&
        !std::isdigit(static_cast<unsigned char>(*p)))
      return false;
  }
  if (std::strstr(word, "ENTRY") != nullptr)
    return true;
  for (const char* other : kOthers) {
    if (std::strcmp(word, other) == 0)
      return true;
  }
  return false;
}

// A word at a line start, for the index: "#include" (the assembler's table
// has none: the word comes with its '#'), a label "name:", or an entry-point
// macro of another name than the classic ones.
void asm_line_start_word(asm_state& st) {
  if (std::strcmp(tok_token, "#include") == 0)
    tag_include_line(0);
  else if (tok_peek_char(1) == ':')
    tag_def(0, tok_token, tok_lineno, tok_line, TAG_LABEL, 0);
  else if (tok_peek_char(1) == '(' || tok_peek_char(1) == ' ') {
    if (is_entry_macro(tok_token) && asm_next(st) == '(' && asm_next(st) == TOK_SYMBOL)
      tag_def(0, tok_token, tok_lineno, tok_line, TAG_LABEL, 0);
  }
}

}  // namespace

void parse_asm() {
  asm_state st{scan_target(), true};
  tag_file_begin();
  if (st.target == SCAN_SYMS)
    return;
  tok_sharp_mode = true;  // "#define" at a line start arrives as ASMKW_DEFINE
  tok_newline_mode = true;

  for (;;) {
    bool first = st.line_start;
    switch (asm_next(st)) {
    case TOK_EOF:
      return;
    case ASMKW_ENTRY:
    case ASMKW_ALTENTRY:
    case ASMKW_NENTRY:
    case ASMKW_GLOBAL_ENTRY:
    case ASMKW_JSBENTRY:
      if (first && (st.target == SCAN_DEFS || st.target == SCAN_ALL))
        asm_entry(st);
      break;
    case ASMKW_DEFINE:
      if (first && (st.target == SCAN_DEFS || st.target == SCAN_ALL))
        asm_define(st);
      break;
    case ASMKW_CALL:
      if (first && (st.target == SCAN_REFS || st.target == SCAN_ALL))
        asm_call(st);
      break;
    case TOK_SYMBOL:
      if (first && st.target == SCAN_ALL)
        asm_line_start_word(st);
      break;
    default:
      break;  // '\n' has set line_start already
    }
  }
}
