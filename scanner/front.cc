#include "scanner/front.h"

#include <cstring>

#include "common/str.h"
#include "scanner/c_family.h"
#include "scanner/def_lookup.h"
#include "scanner/tag.h"
#include "scanner/warn.h"

namespace {

// The candidate's line image, copied before the definition check reads on
// past it. Lines only move forward within a file, so when the copy already
// holds this line it stands: a long line full of candidates is copied once.
const char* copy_line_once(front_state& f) {
  if (!f.line_copy)
    f.line_copy.reset(textbuf_open(0));
  if (f.copied_line != tok_lineno) {
    textbuf_reset(f.line_copy.get());
    textbuf_puts(f.line_copy.get(), tok_line ? tok_line : "");
    f.copied_line = tok_lineno;
  }
  return textbuf_value(f.line_copy.get());
}

// Reads to the end of the current line, its '\n' included. For -s the words
// of a conditional line are symbols, except the operator "defined".
void skip_line(const front_state& f, bool report_words) {
  for (;;) {
    const int t = tok_next(f.lang->punct, f.lang->words);
    if (t == TOK_EOF || t == '\n')
      return;
    if (report_words && t == TOK_SYMBOL && f.target == SCAN_SYMS &&
        std::strcmp(tok_token, "defined") != 0) {
      front_report(f, tok_token);
    }
  }
}

// "#define" name ['(' params ')'] body -- the body is left to the main loop,
// which ends the macro at the line end. Only a '(' right after the name makes
// a macro with arguments.
void define(front_state& f) {
  f.macro_level = f.level;
  f.in_macro = true;
  if (tok_next(f.lang->punct, f.lang->words) != TOK_SYMBOL) {
    tok_pushback();
    return;
  }
  if (tok_peek_char(1) != '(') {  // no arguments, also "name (" with a blank
    if (!opt_define ? f.target == SCAN_SYMS : f.target == SCAN_DEFS)
      front_report(f, tok_token);
    return;
  }
  if (f.target == SCAN_DEFS)
    front_report(f, tok_token);
  for (;;) {
    const int t = tok_next(tok_punct("()"), f.lang->words);
    if (t == ')' || t == TOK_EOF)
      return;
    if (t == '\n') {
      tok_pushback();  // the main loop ends the macro line
      return;
    }
    if (t == TOK_SYMBOL && f.target == SCAN_SYMS)
      front_report(f, tok_token);
  }
}

// "struct" tag -- reported for -s; a body's '{' opens in the main loop.
void struct_head(const front_state& f) {
  const int t = tok_next(f.lang->punct, f.lang->words);
  if (front_give_back(t))
    return;
  if (t == TOK_SYMBOL && f.target == SCAN_SYMS)
    front_report(f, tok_token);  // the structure tag
}

}  // namespace

void front_candidate(front_state& f, int body_level, const char* own_class) {
  front_candidate_named(f, body_level, own_class, tok_token);
}

void front_candidate_named(front_state& f, int body_level, const char* own_class,
                           const char* name) {
  if (notfunction_lookup(name)) {
    front_ref_check(f, name);
    return;
  }
  if (f.level < body_level)
    return;  // between bodies after a forced level

  // The check reads on into later lines: keep the name and its line first.
  // A word always fits; one copy of known length is cheaper than strlimcpy's
  // byte loop, which stays for what does not.
  const size_t len = std::strlen(name);
  if (len < TOK_MAX)
    std::memcpy(f.saved_name, name, len + 1);
  else
    strlimcpy(f.saved_name, name, TOK_MAX);
  f.saved_line = tok_lineno;
  const char* image = copy_line_once(f);
  bool report;
  if (family_is_definition(f)) {
    report = f.target == SCAN_DEFS && std::strcmp(f.saved_name, own_class) != 0;
  } else {
    report = f.target == SCAN_REFS && def_lookup(f.saved_name);
  }
  if (report)
    report_tag(f.level, f.saved_name, f.saved_line, image);
}

void front_force_level(front_state& f, int level) {
  if (f.level != level) {
    if (tok_last == '{')
      warn("Warning: forced level 1 block start by '{' at column 0 [+%d %s].\n", tok_lineno,
           tok_path);
    else
      warn("Warning: forced level 0 block end by '}' at column 0 [+%d %s].\n", tok_lineno,
           tok_path);
  }
  f.level = level;
}

void front_missing_left_brace(front_state& f) {
  if (f.lang->language == FRONT_JAVA)
    warn("Warning: missing left '{' (at %d).\n", tok_lineno);
  else
    warn("Warning: missing left '{' [+%d %s].\n", tok_lineno, tok_path);
  f.level = 0;  // a '}' too many: repair and go on
}

void front_open_transparent(front_state& f) {
  debug_trace(f.level, "{");
  ++f.level;
  // Entries at this level or above are idle ones of an abandoned branch.
  while (f.transparent_count != 0 && f.transparent[f.transparent_count - 1] >= f.level)
    --f.transparent_count;
  if (f.transparent_count < FRONT_TRANSPARENT_MAX)
    f.transparent[f.transparent_count++] = f.level;
}

bool front_close_transparent(front_state& f) {
  bool closed = false;
  while (f.transparent_count != 0 && f.transparent[f.transparent_count - 1] > f.level) {
    closed = closed || f.transparent[f.transparent_count - 1] == f.level + 1;
    --f.transparent_count;
  }
  return closed;
}

bool front_linkage_block(front_state& f) {
  if (f.in_macro || tok_peek_char(0) != '"')
    return false;
  for (;;) {
    // The string itself is skipped by the token reader. Outside a #define
    // line a line end changes nothing and may be passed.
    const int t = tok_next(tok_punct("{};="), f.lang->words);
    if (t == '\n')
      continue;
    if (t == '{') {
      front_open_transparent(f);
      return true;
    }
    if (t != TOK_EOF)
      tok_pushback();
    return false;
  }
}

bool front_namespace_head(front_state& f) {
  int depth = 0;  // parentheses: namespace std _GLIBCXX_VISIBILITY(default) {
  for (;;) {
    const int t = tok_next(tok_punct("{};=()"), f.lang->words);
    if (t == TOK_EOF)
      return false;
    if (t == '{' && depth == 0) {
      front_open_transparent(f);
      return true;
    }
    if (t == '(') {
      ++depth;
    } else if (t == ')') {
      --depth;
    } else if (t == TOK_SYMBOL) {
      if (depth == 0)
        front_plain_word(f);  // the namespace's name is a symbol, as before
    } else if (t == '\n' && !f.in_macro) {
      // passed: a line end outside a #define line changes nothing
    } else if (t >= PP_FIRST_DIRECTIVE || t < TOK_FIRST_RESERVED) {
      // "using namespace std;", "namespace a = b;", a brace inside
      // parentheses, a directive: no block. Keywords ("inline", "::") pass.
      tok_pushback();
      return false;
    }
  }
}

void front_out_of_function(const front_state& f) {
  if (!f.in_macro && f.level == front_def_base(f))
    warn("Warning: Out of function. %8s [+%d %s]\n", tok_token, tok_lineno, tok_path);
}

void front_local_extern(const front_state& f, int body_level) {
  if (f.target != SCAN_REFS || f.level <= body_level)
    return;
  for (int t; (t = tok_next(tok_punct(";"), f.lang->words)) != TOK_EOF && t != ';';) {
  }
}

void front_end_macro_line(front_state& f) {
  if (f.level != f.macro_level) {
    warn("Warning: different level before and after #define macro. reseted. [+%d %s].\n",
         tok_lineno, tok_path);
    f.level = f.macro_level;
  }
  f.in_macro = false;
}

bool front_directive_or_head(front_state& f, int t) {
  switch (t) {
  case PP_DEFINE:
    define(f);
    return true;
  case PP_INCLUDE:
  case PP_PRAGMA:
  case PP_ERROR:
  case PP_LINE:
  case PP_WARNING:
  case PP_IDENT:
    skip_line(f, false);
    return true;
  case PP_PASTE:
    front_give_back(tok_next(f.lang->punct, f.lang->words));  // the word pasted on
    return true;
  default:
    break;
  }
  if (cond_is_directive(t)) {
    cond_track(f, t);
    skip_line(f, true);  // braces on the rest of the line are not counted
    return true;
  }
  if (t == f.lang->kw_struct) {
    struct_head(f);
    return true;
  }
  if (t == f.lang->kw_typedef) {
    if (opt_typedef)
      family_typedef_scan(f);
    return true;
  }
  return false;
}

void front_end_of_file(const front_state& f) {
  if (f.level != 0)
    warn("Warning: {} block unmatched. (last at level %d.)[+%d %s]\n", f.level, tok_lineno,
         tok_path);
  if (f.cond.depth != 0)
    warn("Warning: #if block unmatched. (last at level %d.)[+%d %s]\n", f.cond.depth, tok_lineno,
         tok_path);
}
