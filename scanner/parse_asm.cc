// The assembler parser: looks only at the first word of each line, for the
// entry-point macros (ENTRY(name) and kin), "#define NAME(" and "call" with
// its target. Symbol mode reports nothing from assembler files.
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

void asm_report(const char* name) { report_tag(0, name, tok_lineno, tok_line); }

// ENTRY '(' name ... ')' : the name is a definition. The rest of the macro
// call is skipped up to its ')' or the line end, whichever comes first.
void asm_entry(asm_state& st) {
  if (asm_next(st) != '(')
    return;
  int t = asm_next(st);
  if (t == TOK_SYMBOL) {
    asm_report(tok_token);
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
  asm_report(tok_token);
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
    if (def_lookup(tok_token))
      asm_report(tok_token);
    return;
  case TOK_SYMBOL:
    // A lone "_" names nothing: no empty key is looked up.
    if (tok_token[0] == '_' && tok_token[1] != '\0' && def_lookup(tok_token + 1))
      asm_report(tok_token + 1);
    return;
  default:
    return;
  }
}

}  // namespace

void parse_asm() {
  asm_state st{scan_target(), true};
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
      if (first && st.target == SCAN_DEFS)
        asm_entry(st);
      break;
    case ASMKW_DEFINE:
      if (first && st.target == SCAN_DEFS)
        asm_define(st);
      break;
    case ASMKW_CALL:
      if (first && st.target == SCAN_REFS)
        asm_call(st);
      break;
    default:
      break;  // '\n' has set line_start already
    }
  }
}
