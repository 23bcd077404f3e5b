// The C and yacc parser: follows braces, macro lines, typedefs and yacc
// sections, and reports definitions, references or symbols as the scan target
// asks. One pass, no syntax tree, no recursion: every oddity is repaired in
// place and, with -w, told on standard error.
#include <cstdio>
#include <cstring>

#include "common/str.h"
#include "common/textbuf.h"
#include "scanner/c_family.h"
#include "scanner/cond_track.h"
#include "scanner/def_lookup.h"
#include "scanner/options.h"
#include "scanner/parsers.h"
#include "scanner/reserved.h"
#include "scanner/tag.h"
#include "scanner/tok.h"

namespace {

// Brace nesting of the file being parsed; set to 0 at the start of each file.
// Written by parse_c, by the typedef scan and by c_cond at #else/#elif/#endif.
int block_level = 0;

// The C conditional-tracking instance; its depth is set to 0 per file by
// parse_c.
cond_state c_cond = {0, {}, &block_level, c_reserved, "#if stack over flow. [%s]"};

constexpr c_family kCFamily = {c_reserved, &block_level, &c_cond, CKW_ENUM, CKW_STRUCT, CKW_UNION};

// State of one call of parse_c.
struct c_parser {
  int target;
  int yacc_section;  // 0 declarations, 1 rules, 2 trailing C code
  bool in_c_code;    // a name followed by '(' can be a definition or a call
  bool in_macro;     // from #define to the end of its line
  int macro_level;   // block_level when the current #define began
  char saved_name[TOK_MAX];
  int saved_line;
  textbuf* line_copy;  // the candidate's line image, kept across the look-ahead
  int copied_line;     // the line number line_copy holds; 0 before the first copy
};

void report_current() { report_tag(block_level, tok_token, tok_lineno, tok_line ? tok_line : ""); }

void report_saved(c_parser& p) {
  report_tag(block_level, p.saved_name, p.saved_line, textbuf_value(p.line_copy));
}

bool listed(const char* name) { return def_lookup(name) != 0; }

// The one token read after "struct" or "##" is dropped when it is no name,
// but a brace or a line end is handed back: losing one would leave every
// later level one off, or stretch a #define line over the next.
bool give_back_structure(int t) {
  if (t != '{' && t != '}' && t != '\n')
    return false;
  tok_pushback();
  return true;
}

// Reads the rest of a directive's line (or to end of input). For -s the words
// of a conditional line are symbols, except the operator "defined".
void skip_directive_line(const c_parser& p, bool report_words) {
  for (;;) {
    const int t = tok_next("{}=;", c_reserved);
    if (t == TOK_EOF || t == '\n')
      return;
    if (report_words && t == TOK_SYMBOL && p.target == SCAN_SYMS &&
        std::strcmp(tok_token, "defined") != 0) {
      report_current();
    }
  }
}

// '\n' read by the main loop: a macro line ends; a macro body that left the
// braces unbalanced is repaired.
void end_of_line(c_parser& p) {
  if (p.in_macro && block_level != p.macro_level) {
    if (opt_warning) {
      std::fprintf(stderr,
                   "Warning: different level before and after #define macro. reseted. [+%d %s].\n",
                   tok_lineno, tok_path);
    }
    block_level = p.macro_level;
  }
  p.in_macro = false;
}

// '{': a column-0 brace with -b forces level 1.
void open_block(c_parser& p) {
  debug_trace(block_level, "{");
  if (p.yacc_section == 1 && block_level == 0)
    p.in_c_code = true;  // an action begins
  ++block_level;
  if (opt_begin_block && tok_at_column0()) {
    if (block_level != 1 && opt_warning) {
      std::fprintf(stderr, "Warning: forced level 1 block start by '{' at column 0 [+%d %s].\n",
                   tok_lineno, tok_path);
    }
    block_level = 1;
  }
}

// '}': a column-0 brace with -e forces level 0.
void close_block(c_parser& p) {
  if (--block_level < 0) {
    if (opt_warning) {
      std::fprintf(stderr, "Warning: missing left '{' [+%d %s].\n", tok_lineno, tok_path);
    }
    block_level = 0;  // a '}' too many: repair and go on
  }
  if (opt_end_block && tok_at_column0()) {
    if (block_level != 0 && opt_warning) {
      std::fprintf(stderr, "Warning: forced level 0 block end by '}' at column 0 [+%d %s].\n",
                   tok_lineno, tok_path);
    }
    block_level = 0;
  }
  if (p.yacc_section == 1 && block_level == 0)
    p.in_c_code = false;  // the action has ended
  debug_trace(block_level, "}");
}

// name '(' ... : a call inside a body or a macro, a candidate at level 0.
// name without '(' : a plain symbol, or with -d a possible macro use.
void on_name(c_parser& p) {
  if (p.in_c_code && tok_peek_char(0) == '(') {
    if (notfunction_lookup(tok_token) || block_level > 0 || p.in_macro) {
      if (p.target == SCAN_REFS && listed(tok_token))
        report_current();
      return;
    }
    // The check reads on into later lines: keep the name's own line first.
    strlimcpy(p.saved_name, tok_token, TOK_MAX);
    p.saved_line = tok_lineno;
    copy_line_once(p.line_copy, &p.copied_line);
    if (c_is_definition(p.target)) {
      if (p.target == SCAN_DEFS)
        report_saved(p);
    } else {
      if (p.target == SCAN_REFS && listed(p.saved_name))
        report_saved(p);
    }
    return;
  }
  if (!opt_define) {
    if (p.target == SCAN_SYMS)
      report_current();
  } else if (p.target == SCAN_REFS) {
    if (listed(tok_token))
      report_current();
  } else if (p.target == SCAN_SYMS) {
    if (!listed(tok_token))
      report_current();
  }
}

// #define name ...   or   #define name(args) ...
void on_define(c_parser& p) {
  p.macro_level = block_level;
  p.in_macro = true;
  if (tok_next("{}=;", c_reserved) != TOK_SYMBOL) {
    tok_pushback();
    return;
  }
  if (tok_peek_char(1) != '(') {  // no arguments, also "name (" with a blank
    if (!opt_define ? p.target == SCAN_SYMS : p.target == SCAN_DEFS)
      report_current();
    return;
  }
  if (p.target == SCAN_DEFS)
    report_current();
  for (;;) {
    const int t = tok_next("()", c_reserved);
    if (t == ')' || t == TOK_EOF)
      return;
    if (t == '\n') {
      tok_pushback();  // the main loop ends the macro line
      return;
    }
    if (t == TOK_SYMBOL && p.target == SCAN_SYMS)
      report_current();
  }
}

// "%%", "%{", "%}": they end any open braces, switch the yacc sections, and
// the first "%%" stands for the generated parser function.
void on_yacc_mark(c_parser& p, int t) {
  if (block_level != 0) {
    if (opt_warning) {
      // printf formats: "%%" prints a single '%'.
      if (t == YK_SECTION) {
        std::fprintf(stderr, "Warning: forced level 0 block end by '%%' [+%d %s].\n", tok_lineno,
                     tok_path);
      } else if (t == YK_CODE_BEGIN) {
        std::fprintf(stderr, "Warning: forced level 0 block end by '%%{' [+%d %s].\n", tok_lineno,
                     tok_path);
      } else {
        std::fprintf(stderr, "Warning: forced level 0 block end by '%%}' [+%d %s].\n", tok_lineno,
                     tok_path);
      }
    }
    block_level = 0;
  }
  if (t == YK_SECTION) {
    if (p.yacc_section == 0) {
      if (p.target == SCAN_DEFS)
        report_tag(block_level, "yyparse", tok_lineno, tok_line);
      p.yacc_section = 1;
    } else if (p.yacc_section == 1) {
      p.yacc_section = 2;
    }
    p.in_c_code = p.yacc_section == 2;
  } else if (t == YK_CODE_BEGIN) {
    if (p.in_c_code && opt_warning) {
      std::fprintf(stderr, "Warning: '%%{' appeared in C mode. [+%d %s].\n", tok_lineno, tok_path);
    }
    p.in_c_code = true;
  } else {
    if (!p.in_c_code && opt_warning) {
      std::fprintf(stderr, "Warning: '%%}' appeared in Yacc mode. [+%d %s].\n", tok_lineno,
                   tok_path);
    }
    p.in_c_code = false;
  }
}

void end_of_input(c_parser& p) {
  textbuf_close(p.line_copy);
  p.line_copy = nullptr;
  if (!opt_warning)
    return;
  if (block_level != 0) {
    std::fprintf(stderr, "Warning: {} block unmatched. (last at level %d.)[+%d %s]\n", block_level,
                 tok_lineno, tok_path);
  }
  if (c_cond.depth != 0) {
    std::fprintf(stderr, "Warning: #if block unmatched. (last at level %d.)[+%d %s]\n",
                 c_cond.depth, tok_lineno, tok_path);
  }
}

}  // namespace

int c_is_definition(int target) { return family_is_definition(kCFamily, target); }

void parse_c(int yacc) {
  c_parser p{};
  p.target = scan_target();
  p.yacc_section = yacc ? 0 : 2;
  p.in_c_code = !yacc;
  p.in_macro = false;
  p.macro_level = -1;
  p.line_copy = textbuf_open(0);
  block_level = 0;
  c_cond.depth = 0;
  tok_sharp_mode = true;
  tok_newline_mode = true;
  if (yacc)
    tok_yacc_mode = true;

  for (;;) {
    const int t = tok_next("{}=;", c_reserved);
    switch (t) {
    case TOK_EOF:
      end_of_input(p);
      return;
    case '\n':
      end_of_line(p);
      break;
    case '{':
      open_block(p);
      break;
    case '}':
      close_block(p);
      break;
    case TOK_SYMBOL:
      // Inside a body a plain name (a call or a symbol) adds nothing to the
      // definitions: the look-ahead for '(' is spared for every such word.
      if (p.target != SCAN_DEFS || block_level == 0)
        on_name(p);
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
      if (!p.in_macro && block_level == 0 && opt_warning) {
        std::fprintf(stderr, "Warning: Out of function. %8s [+%d %s]\n", tok_token, tok_lineno,
                     tok_path);
      }
      break;
    case CKW_EXTERN:
      // A local extern declaration names nothing that is called.
      if (p.target == SCAN_REFS && block_level > 0) {
        int u;
        do {
          u = tok_next(";", c_reserved);
        } while (u != ';' && u != TOK_EOF);
      }
      break;
    case CKW_STRUCT: {
      const int u = tok_next("{}=;", c_reserved);
      if (give_back_structure(u))
        break;
      if (u == TOK_SYMBOL && p.target == SCAN_SYMS) {
        report_current();  // the structure tag
      }
      break;
    }
    case CKW_TYPEDEF:
      if (opt_typedef)
        family_typedef_scan(kCFamily, p.target);
      break;
    case PP_DEFINE:
      on_define(p);
      break;
    case PP_IF:
    case PP_IFDEF:
    case PP_IFNDEF:
    case PP_ELIF:
    case PP_ELSE:
    case PP_ENDIF:
    case PP_UNDEF:
      cond_track(&c_cond, t);
      skip_directive_line(p, true);  // braces on the rest of the line are not counted
      break;
    case PP_INCLUDE:
    case PP_PRAGMA:
    case PP_ERROR:
    case PP_LINE:
    case PP_WARNING:
    case PP_IDENT:
      skip_directive_line(p, false);
      break;
    case PP_PASTE:
      give_back_structure(tok_next("{}=;", c_reserved));  // the word pasted on
      break;
    case YK_SECTION:
    case YK_CODE_BEGIN:
    case YK_CODE_END:
      on_yacc_mark(p, t);
      break;
    default:
      break;
    }
  }
}
