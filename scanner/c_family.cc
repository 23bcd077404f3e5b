#include "scanner/c_family.h"

#include <cstring>

#include "common/str.h"
#include "scanner/def_lookup.h"
#include "scanner/front.h"
#include "scanner/options.h"
#include "scanner/tag.h"
#include "scanner/warn.h"

namespace {

// The word just read, on its own line: tok_token, tok_lineno and tok_line.
void report_current(const front_state& f) { front_report(f, tok_token); }

// A remembered name, on the line reported by the caller.
void report_saved(const front_state& f, const char* name, int lineno) {
  report_tag(f.level, name, lineno, tok_line ? tok_line : "");
}

void warn_eof() { warn("Warning: unexpected eof. [+%d %s]\n", tok_lineno, tok_path); }

// A word inside a definition check: for -r the plausible names (no lookup),
// for -s every one.
void inner_word(const front_state& f) {
  const int target = f.target;
  if (target == SCAN_SYMS || (target == SCAN_REFS && is_ref_word(tok_token))) {
    report_current(f);
  }
}

// The declarators after the typedef's type or body: the last word before each
// ',' or ';' at the typedef's own level is a defined name. Parentheses are
// counted on the parser's level, so a function-pointer name inside them
// defines nothing. Returns after the ';' at level `top`, or at end of file.
void typedef_declarators(front_state& f, int top) {
  const int target = f.target;
  int& level = f.level;
  char saved_name[TOK_MAX] = "";
  int saved_line = 0;
  for (;;) {
    const int t = tok_next(tok_punct("(),;"), f.lang->words);
    if (t == TOK_EOF) {
      warn_eof();
      return;
    }
    if (cond_is_directive(t)) {
      cond_track(f, t);
    } else if (t == '(') {
      ++level;
    } else if (t == ')') {
      --level;
    } else if (t == TOK_SYMBOL) {
      if (level > top) {
        if (target == SCAN_SYMS)
          report_current(f);
      } else {
        // The earlier word was not the last of its declarator.
        if (saved_name[0] != '\0' && target == SCAN_SYMS)
          report_saved(f, saved_name, saved_line);
        strlimcpy(saved_name, tok_token, TOK_MAX);
        saved_line = tok_lineno;
      }
    } else if (t == ',' || t == ';') {
      // Reported on the line of the ',' or ';', not the word's own line.
      if (saved_name[0] != '\0') {
        if (target == SCAN_DEFS)
          report_saved(f, saved_name, tok_lineno);
        saved_name[0] = '\0';
      }
      if (t == ';' && level == top)
        return;
    }
  }
}

// The body of a typedef'd struct, union or enum, from after its keyword.
// Returns true when the body closed back at level `top` (declarators follow),
// false when the typedef is finished (its ';' at `top`) or the file ended.
bool typedef_body(front_state& f, int top, int keyword) {
  const int target = f.target;
  int& level = f.level;
  char saved_name[TOK_MAX] = "";  // the last member-ish word, for "typedef struct tag name;"
  int saved_line = 0;
  int t = tok_next(tok_punct("{},;"), f.lang->words);
  if (t == TOK_SYMBOL) {  // the tag
    if (target == SCAN_SYMS)
      report_current(f);
    t = tok_next(tok_punct("{},;"), f.lang->words);
  }
  for (;; t = tok_next(tok_punct("{},;"), f.lang->words)) {
    if (t == TOK_EOF) {
      warn_eof();
      return false;
    }
    if (cond_is_directive(t)) {
      cond_track(f, t);
    } else if (t == ';') {
      if (level == top) {
        if (target == SCAN_DEFS && saved_name[0] != '\0') {
          report_saved(f, saved_name, saved_line);
        }
        return false;
      }
    } else if (t == '{') {
      ++level;
    } else if (t == '}') {
      if (--level == top)
        return true;
    } else if (t == TOK_SYMBOL) {
      if (keyword == f.lang->kw_enum) {
        // Every word between the braces counts as a constant, values included.
        if ((target == SCAN_DEFS && level > top) || (target == SCAN_SYMS && level == top)) {
          report_current(f);
        }
      } else if (target == SCAN_REFS) {
        if (level > top && def_lookup(tok_token))
          report_current(f);
      } else if (target == SCAN_SYMS) {
        if (!def_lookup(tok_token))
          report_current(f);
      } else {
        strlimcpy(saved_name, tok_token, TOK_MAX);
        saved_line = tok_lineno;
      }
    }
  }
}

}  // namespace

int is_ref_word(const char* name) {
  const size_t n = std::strlen(name);
  return n > 2 && !(name[n - 2] == '_' && name[n - 1] == 't');
}

int family_is_definition(front_state& f) {
  // '(' ... ')': the parameter list, the peeked '(' first.
  int depth = 0;
  for (;;) {
    const int t = tok_next(tok_punct("()"), f.lang->words);
    if (t == TOK_EOF)
      return 0;
    if (cond_is_directive(t)) {
      cond_track(f, t);
    } else if (t == '(') {
      ++depth;
    } else if (t == ')') {
      if (--depth <= 0)
        break;
    } else if (t == TOK_SYMBOL) {
      inner_word(f);
    }
  }

  // What follows the list decides. Words at bracket depth 0 (old-style
  // parameter declarations, attributes, const) let a ';' or ',' pass.
  depth = 0;
  bool word_seen = false;
  for (;;) {
    const int t = tok_next(tok_punct(",;[](){}="), f.lang->words);
    if (t == TOK_EOF)
      return 0;
    if (cond_is_directive(t)) {
      cond_track(f, t);
      continue;
    }
    if (t == '(' || t == '[') {
      ++depth;
      continue;
    }
    if (t == ')' || t == ']') {
      --depth;
      continue;
    }
    if (depth == 0 && (t == TOK_SYMBOL || t >= TOK_FIRST_RESERVED)) {
      word_seen = true;
      if (t == TOK_SYMBOL)
        inner_word(f);
      continue;
    }
    switch (t) {
    case ';':
      // C++ has no old-style parameter declarations: with --modern a ';'
      // ends a declaration whatever words follow its list ("noexcept",
      // "override", "const").
      if (!word_seen || (opt_modern && f.lang->language == FRONT_CPP))
        return 0;
      break;
    case ',':
      if (!word_seen)
        return 0;  // a prototype, or declarations separated by ','
      break;
    case '{':
      tok_pushback();  // the caller's main loop opens the body
      return 1;
    case '}':
    case '=':
      return 0;
    case TOK_SYMBOL:
      inner_word(f);
      break;
    default:
      break;
    }
  }
}

void family_typedef_scan(front_state& f) {
  const int target = f.target;
  const int top = f.level;
  const int t = tok_next(tok_punct("{}(),;"), f.lang->words);
  if (t == TOK_EOF) {
    warn_eof();
    return;
  }
  if (t == f.lang->kw_struct || t == f.lang->kw_union || t == f.lang->kw_enum) {
    if (!typedef_body(f, top, t))
      return;
  } else if (t == TOK_SYMBOL) {  // a type name
    if ((target == SCAN_REFS && def_lookup(tok_token)) ||
        (target == SCAN_SYMS && !def_lookup(tok_token))) {
      report_current(f);
    }
  }
  typedef_declarators(f, top);
}
