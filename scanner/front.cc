#include "scanner/front.h"

#include <cstdint>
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
void skip_line(front_state& f, bool report_words) {
  for (;;) {
    const int t = front_next(f, f.lang->punct);
    if (t == TOK_EOF || t == '\n')
      return;
    if (report_words && t == TOK_SYMBOL && std::strcmp(tok_token, "defined") != 0)
      front_sym(f);
  }
}

// "#define" name ['(' params ')'] body -- the body is left to the main loop,
// which ends the macro at the line end. Only a '(' right after the name makes
// a macro with arguments.
void define(front_state& f) {
  // A line whose end the main loop never saw ends where the next begins.
  if (f.macro_line)
    tag_macro_end(tok_lineno);
  tag_macro_begin();
  f.macro_line = true;
  f.macro_level = f.level;
  f.in_macro = true;
  if (front_next(f, f.lang->punct) != TOK_SYMBOL) {
    tok_pushback();
    return;
  }
  if (tok_peek_char(1) != '(') {  // no arguments, also "name (" with a blank
    // A definition with -d; without it a symbol for -s. The index has it as a
    // definition either way, one the definitions scan reports only with -d.
    if (f.target == SCAN_ALL || (opt_define && f.target == SCAN_DEFS))
      front_def(f, tok_token, TAG_MACRO, opt_define ? TAG_CLASSIC : 0);
    else if (!opt_define && f.target == SCAN_SYMS)
      front_use(f, tok_token, 0);
    return;
  }
  if (front_defs(f)) {
    // Its body is its lines: the scope of the uses on them.
    tag_macro_body(front_def(f, tok_token, TAG_MACRO, TAG_CLASSIC | TAG_PARAMS));
  }
  for (;;) {
    const int t = front_next(f, tok_punct("()"));
    if (t == ')' || t == TOK_EOF)
      return;
    if (t == '\n') {
      tok_pushback();  // the main loop ends the macro line
      return;
    }
    if (t == TOK_SYMBOL && (f.target == SCAN_SYMS || f.target == SCAN_ALL))
      front_use(f, tok_token, 0);  // a parameter
  }
}

// "struct" tag -- a symbol for -s; a body's '{' opens in the main loop. For
// the index a tag with a body is a definition.
void struct_head(front_state& f) {
  const int t = front_next(f, f.lang->punct);
  if (front_give_back(t) || t != TOK_SYMBOL)
    return;
  if (f.target == SCAN_ALL)
    front_tag(f, TAG_STRUCT);
  else if (f.target == SCAN_SYMS)
    front_use(f, tok_token, 0);  // the structure tag
}

}  // namespace

int front_next_watched(front_state& f, const tok_punct& interested) {
  for (;;) {
    // A token given back comes again whatever the caller is interested in,
    // and the watch has seen it.
    const bool again = tok_has_pending();
    const int t = tok_next(TOK_PUNCT_ALL, f.lang->words);
    if (again)
      return t;
    decl_observe(f, t);
    if (t > 0 && t < TOK_FIRST_RESERVED && t != '\n' && !interested.has(t))
      continue;  // dropped, as the reader would
    return t;
  }
}

int front_read_ahead(front_state& f) {
  // Every punctuation character counts: "(struct s){ ... }" has no tag's
  // body. A caller that does not look at it ignores it, as the reader would
  // have dropped it.
  int t;
  do {
    t = front_next(f, TOK_PUNCT_ALL);
  } while (t == '\n' && !f.in_macro);
  return t;
}

void front_tag(front_state& f, char kind) {
  char name[TOK_MAX];
  strlimcpy(name, tok_token, TOK_MAX);
  const int line = tok_lineno;
  const char* image = copy_line_once(f);
  const int t = front_read_ahead(f);
  // "struct __packed name {": the first word was an attribute's macro.
  if (t == TOK_SYMBOL && tok_peek_char(0) == '{') {
    tag_use(f.level, name, line, image, 0);
    front_expect_body(f, front_def(f, tok_token, kind, 0), false);
    return;
  }
  if (t != TOK_EOF)
    tok_pushback();
  if (t == '{')
    front_expect_body(f, tag_def(f.level, name, line, image, kind, 0), false);
  else
    tag_use(f.level, name, line, image, 0);
}

void front_candidate(front_state& f, int body_level, const char* own_class) {
  front_candidate_named(f, body_level, own_class, tok_token);
}

void front_candidate_named(front_state& f, int body_level, const char* own_class,
                           const char* name) {
  if (notfunction_lookup(name)) {
    front_ref_check(f, name, TAG_CALL);
    return;
  }
  if (f.level < body_level) {
    // between bodies after a forced level
    if (f.target == SCAN_ALL)
      front_use(f, name, TAG_CALL);
    return;
  }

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
  // The index: a prototype's name, or a typedef's ("typedef int fn(int);"),
  // when no body follows.
  const char kind =
      name == tok_token && f.decl.on && f.level == front_def_base(f) ? decl_candidate_kind(f) : 0;
  if (family_is_definition(f)) {
    // A constructor or destructor in its own class's body is no definition
    // for the definitions scan; the index has it, for the uses in its body.
    const bool classic = std::strcmp(f.saved_name, own_class) != 0;
    if (f.target == SCAN_ALL || (f.target == SCAN_DEFS && classic)) {
      const int id = tag_def(f.level, f.saved_name, f.saved_line, image, TAG_FUNCTION,
                             classic ? TAG_CLASSIC : 0);
      front_expect_body(f, id, true);
    }
  } else if (kind != 0 && (f.check_end == ';' || f.check_end == ',') && decl_candidate_named(f)) {
    tag_def(f.level, f.saved_name, f.saved_line, image, kind, 0);
  } else if (f.target == SCAN_ALL || (f.target == SCAN_REFS && def_lookup(f.saved_name))) {
    tag_use(f.level, f.saved_name, f.saved_line, image, TAG_CALL);
  }
}

void front_force_level(front_state& f, int level) {
  // What was open at the forced level or deeper (for a '{', at its own
  // level or deeper) has ended.
  tag_body_close(tok_last == '{' ? level - 1 : level, tok_lineno);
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
    const int t = front_next(f, tok_punct("{};="));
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

namespace {

// The index: the name of a namespace head, held until the head's end tells
// whether it was the last word ("namespace a::b {" names b); a word before it
// is a use. Its line image is the candidate's copy, free while a head is read.
struct namespace_name {
  char name[TOK_MAX] = "";
  int line = 0;
  const char* image = nullptr;
};

void namespace_word(front_state& f, namespace_name* held) {
  if (held->name[0] != '\0')
    tag_use(f.level, held->name, held->line, held->image, 0);
  strlimcpy(held->name, tok_token, TOK_MAX);
  held->line = tok_lineno;
  held->image = copy_line_once(f);
}

}  // namespace

bool front_namespace_head(front_state& f) {
  int depth = 0;  // parentheses: namespace std _GLIBCXX_VISIBILITY(default) {
  namespace_name held;
  for (;;) {
    const int t = front_next(f, tok_punct("{};=()"));
    if (t == TOK_EOF)
      break;
    if (t == '{' && depth == 0) {
      // The index has a named namespace as a definition; its body holds those
      // inside it.
      const int id = held.name[0] == '\0'
                         ? -1
                         : tag_def(f.level, held.name, held.line, held.image, TAG_NAMESPACE, 0);
      front_open_transparent(f);
      if (id >= 0)
        tag_body_open(id, f.level, false, tok_lineno);
      return true;
    }
    if (t == '(') {
      ++depth;
    } else if (t == ')') {
      --depth;
    } else if (t == TOK_SYMBOL) {
      // The name is a symbol for -s, as before; the index holds it back.
      if (depth == 0 && f.target == SCAN_ALL && tok_peek_char(0) != '(')
        namespace_word(f, &held);
      else if (depth == 0)
        front_plain_word(f);
    } else if (t == '\n' && !f.in_macro) {
      // passed: a line end outside a #define line changes nothing
    } else if (t >= PP_FIRST_DIRECTIVE || t < TOK_FIRST_RESERVED) {
      // "using namespace std;", "namespace a = b;", a brace inside
      // parentheses, a directive: no block. Keywords ("inline", "::") pass.
      tok_pushback();
      break;
    }
  }
  if (held.name[0] != '\0')
    tag_use(f.level, held.name, held.line, held.image, 0);
  return false;
}

void front_out_of_function(const front_state& f) {
  if (!f.in_macro && f.level == front_def_base(f))
    warn("Warning: Out of function. %8s [+%d %s]\n", tok_token, tok_lineno, tok_path);
}

void front_local_extern(front_state& f, int body_level) {
  if (f.target != SCAN_REFS || f.level <= body_level)
    return;
  for (int t; (t = front_next(f, tok_punct(";"))) != TOK_EOF && t != ';';) {
  }
}

void front_end_macro_line(front_state& f) {
  if (f.level != f.macro_level) {
    warn("Warning: different level before and after #define macro. reseted. [+%d %s].\n",
         tok_lineno, tok_path);
    f.level = f.macro_level;
  }
  f.in_macro = false;
  if (f.macro_line) {
    tag_macro_end(tok_lineno);
    f.macro_line = false;
  }
}

bool front_directive_or_head(front_state& f, int t) {
  switch (t) {
  case PP_DEFINE:
    define(f);
    return true;
  case PP_INCLUDE:
    if (f.target == SCAN_ALL)
      tag_include_line(f.level);
    skip_line(f, false);
    return true;
  case PP_PRAGMA:
  case PP_ERROR:
  case PP_LINE:
  case PP_WARNING:
  case PP_IDENT:
    skip_line(f, false);
    return true;
  case PP_PASTE:
    front_give_back(front_next(f, f.lang->punct));  // the word pasted on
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
  tag_file_end(tok_lineno);
  if (f.level != 0)
    warn("Warning: {} block unmatched. (last at level %d.)[+%d %s]\n", f.level, tok_lineno,
         tok_path);
  if (f.cond.depth != 0)
    warn("Warning: #if block unmatched. (last at level %d.)[+%d %s]\n", f.cond.depth, tok_lineno,
         tok_path);
}
