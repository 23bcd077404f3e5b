// The C and yacc parser: follows braces, macro lines, typedefs and yacc
// sections, and reports definitions, references or symbols as the scan target
// asks. One pass, no syntax tree, no recursion: every oddity is repaired in
// place and, with -w, told on standard error. The steps C shares with C++
// and Java live in scanner/front.cc; the yacc sections are C's own.
#include <cctype>
#include <cstring>

#include "scanner/front.h"
#include "scanner/parsers.h"
#include "scanner/reserved.h"
#include "scanner/tag.h"
#include "scanner/tok.h"
#include "scanner/warn.h"

namespace {

// State of one call of parse_c.
struct c_parser {
  front_state f;
  int yacc_section = 2;   // 0 declarations, 1 rules, 2 trailing C code
  bool in_c_code = true;  // a name followed by '(' can be a definition or a call
};

// name '(' ... : a call inside a body or a macro, a candidate at level 0.
// name without '(' : a plain symbol, or with -d a possible macro use.
void on_name(c_parser& p) {
  if (p.in_c_code && tok_peek_char(0) == '(') {
    front_word_before_paren(p.f, front_def_base(p.f), false, "");
    return;
  }
  front_plain_word(p.f);
}

// --modern: "namespace" is no C word, but headers shared with C++ hold it.
// Taken as a head only where a definition could stand and when a name or
// '{' follows (a variable may be called namespace in C).
bool is_namespace_head(c_parser& p) {
  if (tok_token[0] != 'n' || std::strcmp(tok_token, "namespace") != 0 ||
      p.f.level != front_def_base(p.f) || p.f.in_macro)
    return false;
  const int c = tok_peek_char(0);
  if (c != '{' && c != '_' && !std::isalpha(c))
    return false;
  front_namespace_head(p.f);
  return true;
}

// --modern: "__attribute__" '(' '(' ... ')' ')' where a definition could
// stand: its words are uses, never candidates ("format (printf, 1, 2)").
void attribute_args(c_parser& p) {
  if (tok_peek_char(0) != '(')
    return;
  int depth = 0;
  for (;;) {
    const int t = front_next(p.f, tok_punct("()"));
    if (t == TOK_EOF)
      return;
    if (t == '(') {
      ++depth;
    } else if (t == ')') {
      if (--depth <= 0)
        return;
    } else if (t == TOK_SYMBOL) {
      front_sym(p.f);
    }
  }
}

// '{': in the rules section a brace at level 0 opens an action.
void open_block(c_parser& p) {
  if (p.yacc_section == 1 && p.f.level == 0)
    p.in_c_code = true;
  front_open_brace(p.f);
}

void close_block(c_parser& p) {
  front_close_brace(p.f);
  if (p.yacc_section == 1 && p.f.level == 0)
    p.in_c_code = false;  // the action has ended
}

// "%%", "%{", "%}": they end any open braces, switch the yacc sections, and
// the first "%%" stands for the generated parser function.
void on_yacc_mark(c_parser& p, int t) {
  front_state& f = p.f;
  if (f.level != 0) {
    // printf formats: "%%" prints a single '%'.
    if (t == YK_SECTION) {
      warn("Warning: forced level 0 block end by '%%' [+%d %s].\n", tok_lineno, tok_path);
    } else if (t == YK_CODE_BEGIN) {
      warn("Warning: forced level 0 block end by '%%{' [+%d %s].\n", tok_lineno, tok_path);
    } else {
      warn("Warning: forced level 0 block end by '%%}' [+%d %s].\n", tok_lineno, tok_path);
    }
    f.level = 0;
  }
  if (t == YK_SECTION) {
    if (p.yacc_section == 0) {
      // The rules section is the body of the parser function: the uses in
      // its actions are yyparse's, up to the next "%%" or the end.
      if (front_defs(f))
        tag_body_open(front_def(f, "yyparse", TAG_FUNCTION, TAG_CLASSIC), 0, true, tok_lineno);
      p.yacc_section = 1;
    } else if (p.yacc_section == 1) {
      tag_body_close(-1, tok_lineno);
      p.yacc_section = 2;
    }
    p.in_c_code = p.yacc_section == 2;
  } else if (t == YK_CODE_BEGIN) {
    if (p.in_c_code)
      warn("Warning: '%%{' appeared in C mode. [+%d %s].\n", tok_lineno, tok_path);
    p.in_c_code = true;
  } else {
    if (!p.in_c_code)
      warn("Warning: '%%}' appeared in Yacc mode. [+%d %s].\n", tok_lineno, tok_path);
    p.in_c_code = false;
  }
}

void step(c_parser& p, int t) {
  switch (t) {
  case '{':
    open_block(p);
    break;
  case '}':
    close_block(p);
    break;
  case TOK_SYMBOL:
    if (opt_modern && is_namespace_head(p))
      break;
    // Inside a body a plain name (a call or a symbol) adds nothing to the
    // definitions: the look-ahead for '(' is spared for every such word.
    if (p.f.target != SCAN_DEFS || p.f.level == front_def_base(p.f))
      on_name(p);
    break;
  case ';':
    p.f.body_pending = -1;
    break;
  case CKW_BREAK:
  case CKW_CASE:
  case CKW_CONTINUE:
  case CKW_DEFAULT:
  case CKW_DO:
  case CKW_ELSE:
  case CKW_FOR:
  case CKW_GOTO:
  case CKW_IF:
  case CKW_RETURN:
  case CKW_SWITCH:
  case CKW_WHILE:
    front_out_of_function(p.f);
    break;
  case CKW_EXTERN:
    // extern "C" { ... } holds definitions as the level outside does.
    if (opt_modern && front_linkage_block(p.f))
      break;
    front_local_extern(p.f,
                       front_def_base(p.f));  // a local extern declaration names nothing called
    break;
  case CKW___ATTRIBUTE__:
    if (opt_modern && p.f.level == front_def_base(p.f) && !p.f.in_macro)
      attribute_args(p);
    break;
  case YK_SECTION:
  case YK_CODE_BEGIN:
  case YK_CODE_END:
    on_yacc_mark(p, t);
    break;
  default:
    front_step(p.f, t);
    break;
  }
}

}  // namespace

void parse_c(int yacc) {
  c_parser p{.f = {.lang = &kFrontC, .target = scan_target()},
             .yacc_section = yacc ? 0 : 2,
             .in_c_code = !yacc};
  tok_sharp_mode = true;
  tok_newline_mode = true;
  if (yacc)
    tok_yacc_mode = true;
  tag_file_begin();
  // The index's watch reads C; a grammar's sections are not.
  decl_begin(p.f, p.f.target == SCAN_ALL && !yacc);

  // Unwatched, the reader is called with the constant words: most tokens
  // pass here.
  const bool watched = p.f.decl.on;
  for (int t; (t = watched ? front_next_watched(p.f, kFrontC.punct)
                           : tok_next(kFrontC.punct, c_reserved)) != TOK_EOF;)
    step(p, t);
  decl_end(p.f);
  front_end_of_file(p.f);
}
