// The assembler parser: looks only at the first word of each line, for the
// entry-point macros (ENTRY(name) and kin), "#define NAME(" and "call" with
// its target. Symbol mode reports nothing from assembler files.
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
// with arguments. The rest of the line is skipped.
void asm_define(asm_state& st) {
  if (asm_next(st) != TOK_SYMBOL || tok_peek_char(1) != '(')
    return;
  asm_def(tok_token, TAG_MACRO, TAG_PARAMS);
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
    // A lone "_" names nothing: no empty key is looked up.
    if (tok_token[0] == '_' && tok_token[1] != '\0' &&
        (st.target == SCAN_ALL || def_lookup(tok_token + 1)))
      asm_use(tok_token + 1);
    return;
  default:
    return;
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
      // The assembler's table has no #include: the word comes with its '#'.
      if (first && st.target == SCAN_ALL && std::strcmp(tok_token, "#include") == 0)
        tag_include_line(0);
      break;
    default:
      break;  // '\n' has set line_start already
    }
  }
}
