#include "scanner/c_family.h"

#include <cstring>

#include "common/str.h"
#include "scanner/def_lookup.h"
#include "scanner/front.h"
#include "scanner/options.h"
#include "scanner/tag.h"
#include "scanner/warn.h"

namespace {

// A typedef's name, remembered, on the line given by the caller with the
// current line's image: what the definitions scan reports.
void typedef_name(const front_state& f, const char* name, int lineno) {
  tag_def(f.level, name, lineno, front_image(), TAG_TYPEDEF, TAG_CLASSIC);
}

// A remembered word that turned out not to be a typedef's name, for -s and
// the index.
void saved_sym(const front_state& f, const char* name, int lineno) {
  if (f.target == SCAN_SYMS || f.target == SCAN_ALL)
    tag_use(f.level, name, lineno, front_image(), 0);
}

// The index: a word held back as a typedef's possible name is a use after all.
void held_use(const front_state& f, const char* name, int lineno, bool* held) {
  if (*held)
    tag_use(f.level, name, lineno, front_image(), 0);
  *held = false;
}

void warn_eof() { warn("Warning: unexpected eof. [+%d %s]\n", tok_lineno, tok_path); }

// A word inside a definition check: for -r the plausible names (no lookup),
// for -s every one.
void inner_word(front_state& f) {
  if (f.decl.on) {
    decl_inner_word(f);
    return;
  }
  const int target = f.target;
  if (target == SCAN_SYMS || target == SCAN_ALL ||
      (target == SCAN_REFS && is_ref_word(tok_token))) {
    front_use(f, tok_token, front_call_flag());
  }
}

// The declarators after the typedef's type or body: the last word before each
// ',' or ';' at the typedef's own level is a defined name. Parentheses are
// counted on the parser's level, so a function-pointer name inside them
// defines nothing. Returns after the ';' at level `top`, or at end of file.
void typedef_declarators(front_state& f, int top) {
  int& level = f.level;
  char saved_name[TOK_MAX] = "";
  int saved_line = 0;
  for (;;) {
    const int t = front_next(f, tok_punct("(),;"));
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
        front_sym(f);
      } else {
        // The earlier word was not the last of its declarator.
        if (saved_name[0] != '\0')
          saved_sym(f, saved_name, saved_line);
        strlimcpy(saved_name, tok_token, TOK_MAX);
        saved_line = tok_lineno;
      }
    } else if (t == ',' || t == ';') {
      // Reported on the line of the ',' or ';', not the word's own line.
      if (saved_name[0] != '\0') {
        if (front_defs(f))
          typedef_name(f, saved_name, tok_lineno);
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
  bool held = false;  // the index: saved_name stood at the typedef's level, not yet reported
  int t = front_next(f, tok_punct("{},;"));
  if (t == TOK_SYMBOL) {  // the tag: for the index a definition when a body follows
    if (target == SCAN_ALL) {
      const char kind = keyword == f.lang->kw_enum    ? TAG_ENUM
                        : keyword == f.lang->kw_union ? TAG_UNION
                                                      : TAG_STRUCT;
      front_tag(f, kind);
    } else if (target == SCAN_SYMS) {
      front_use(f, tok_token, 0);
    }
    t = front_next(f, tok_punct("{},;"));
  }
  for (;; t = front_next(f, tok_punct("{},;"))) {
    if (t == TOK_EOF) {
      held_use(f, saved_name, saved_line, &held);
      warn_eof();
      return false;
    }
    if (cond_is_directive(t)) {
      cond_track(f, t);
    } else if (t == ';') {
      if (level == top) {
        if (front_defs(f) && saved_name[0] != '\0') {
          typedef_name(f, saved_name, saved_line);
        }
        return false;
      }
    } else if (t == '{') {
      held_use(f, saved_name, saved_line, &held);
      ++level;
      // The index's definition of the tag: its body opens here.
      if (f.body_pending >= 0) {
        tag_body_open(f.body_pending, level, false, tok_lineno);
        f.body_pending = -1;
      }
    } else if (t == '}') {
      tag_body_close(level - 1, tok_lineno);
      if (--level == top)
        return true;
    } else if (t == TOK_SYMBOL) {
      if (keyword == f.lang->kw_enum) {
        // Every word between the braces counts as a constant, values included.
        if (front_defs(f) && level > top) {
          front_def(f, tok_token, TAG_ENUMERATOR, TAG_CLASSIC);
        } else if ((target == SCAN_SYMS || target == SCAN_ALL) && level == top) {
          front_use(f, tok_token, 0);
        }
      } else {
        if (target == SCAN_ALL) {
          // A word at the typedef's own level may be its name, told by the
          // ';': a use only once another word has taken its place.
          held_use(f, saved_name, saved_line, &held);
          if (level > top)
            front_use(f, tok_token, front_call_flag());
          else
            held = true;
        } else if (target == SCAN_REFS) {
          if (level > top && def_lookup(tok_token))
            front_use(f, tok_token, front_call_flag());
        } else if (target == SCAN_SYMS) {
          if (!def_lookup(tok_token))
            front_use(f, tok_token, front_call_flag());
        }
        if (front_defs(f)) {
          strlimcpy(saved_name, tok_token, TOK_MAX);
          saved_line = tok_lineno;
        }
      }
    }
  }
}

}  // namespace

int is_ref_word(const char* name) {
  const size_t n = std::strlen(name);
  return n > 2 && !(name[n - 2] == '_' && name[n - 1] == 't');
}

namespace {

// The words of a candidate's parameter list, kept for --modern's old-style
// check: an old-style list names its parameters and nothing else.
struct param_names {
  char text[1024];  // the names, each ended by its NUL; what does not fit is not kept
  size_t used = 0;
  bool typed = false;  // a keyword stood in the list: a prototype's list, not an old one

  void add(const char* word) {
    const size_t n = std::strlen(word) + 1;
    if (used + n <= sizeof text) {
      std::memcpy(text + used, word, n);
      used += n;
    }
  }
  bool has(const char* word) const {
    for (size_t i = 0; i < used; i += std::strlen(text + i) + 1) {
      if (std::strcmp(text + i, word) == 0)
        return true;
    }
    return false;
  }
};

// '(' ... ')': the parameter list, the peeked '(' first. False at end of
// file.
bool param_list(front_state& f, param_names* names) {
  int depth = 0;
  for (;;) {
    const int t = front_next(f, tok_punct("()"));
    if (t == TOK_EOF)
      return false;
    if (cond_is_directive(t)) {
      cond_track(f, t);
    } else if (t == '(') {
      ++depth;
    } else if (t == ')') {
      if (--depth <= 0)
        return true;
    } else if (t == TOK_SYMBOL) {
      if (names != nullptr)
        names->add(tok_token);
      inner_word(f);
    } else if (names != nullptr && t >= TOK_FIRST_RESERVED) {
      names->typed = true;
    }
  }
}

// What follows the list decides. Words at bracket depth 0 (old-style
// parameter declarations, attributes, const) let a ';' or ',' pass.
int classic_tail(front_state& f) {
  int depth = 0;
  bool word_seen = false;
  for (;;) {
    const int t = front_next(f, tok_punct(",;[](){}="));
    f.check_end = t;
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

// The current line begins (after blanks) with `word`.
bool line_begins_with(const char* word) {
  const char* p = front_image();
  while (*p == ' ' || *p == '\t') ++p;
  return std::strncmp(p, word, std::strlen(word)) == 0;
}

// An attribute written as a word that takes a parenthesised argument.
bool is_attribute_word(const char* word) { return std::strcmp(word, "__attribute") == 0; }

// A token that a --modern C check gives back to the main loop, ending a head
// that was no function's: not a definition.
int give_back_head(front_state& f, int t) {
  f.check_end = t;
  tok_pushback();
  return 0;
}

// --modern, C: what follows the list. A head is followed by its body, by
// words on its own line and then its body (attributes), or, in an old-style
// definition, by declarations of its parameters, each ending in ';', and then
// its body. Anything else makes it a declaration (a ';' after words that
// declare no parameter: "extern void *malloc (size_t) __THROW;") or a line of
// a macro's call at file level ("libc_hidden_def (x)", "weak_alias (a, b)"),
// which ends at a storage class, at a new "name (" head, at a directive, at a
// line that begins with an attribute, or at a '{' in column 0 after a line of
// words that declare no parameter: the token that ends it goes back to the
// main loop, so that the function after it is found.
int modern_c_tail(front_state& f, const param_names& params) {
  const int head_line = tok_lineno;  // the line of the list's ')'
  int depth = 0;                     // '(' and '['
  int words = 0;                     // of the declaration being read
  int words_line = 0;                // the line of its first word
  bool names_param = false;          // it declares a parameter
  int decls = 0;                     // declarations of parameters read
  for (;;) {
    const int t = front_next(f, tok_punct(",;[](){}="));
    f.check_end = t;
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
    if (depth == 0 && t == TOK_SYMBOL) {
      if (!is_attribute_word(tok_token) && tok_peek_char(0) == '(') {
        // Right after the list, "__releases(lock)" and its kin annotate the
        // head; any other "name (" is the next head.
        if (words != 0 || decls != 0 || tok_token[0] != '_' || tok_token[1] != '_')
          return give_back_head(f, t);
        inner_word(f);
        if (!param_list(f, nullptr))
          return 0;
        continue;
      }
      if (words++ == 0)
        words_line = tok_lineno;
      names_param = names_param || params.has(tok_token);
      inner_word(f);
      continue;
    }
    if (depth == 0 && t >= TOK_FIRST_RESERVED) {
      if (t == CKW_STATIC || t == CKW_EXTERN || t == CKW_TYPEDEF || t >= PP_FIRST_DIRECTIVE)
        return give_back_head(f, t);
      if (t == CKW___ATTRIBUTE__ && tok_lineno > head_line && line_begins_with(tok_token))
        return give_back_head(f, t);
      if (words++ == 0)
        words_line = tok_lineno;
      continue;
    }
    switch (t) {
    case ';':
      if (words == 0) {
        if (decls == 0)
          return 0;  // a prototype
        break;
      }
      if (params.typed || !names_param)
        return 0;  // a declaration after a prototype's list, or after a false head
      ++decls;
      words = 0;
      names_param = false;
      break;
    case ',':
      // A second list ("NAME (x) (int a, int b)", a name made by a macro)
      // has its own commas.
      if (depth == 0 && words == 0 && decls == 0)
        return 0;  // declarations separated by ','
      break;
    case '{':
      // Words on a later line with no ';' after them, then a '{' in column
      // 0: that '{' opens something of its own.
      if (words != 0 && words_line > head_line && tok_at_column0())
        return give_back_head(f, t);
      tok_pushback();  // the caller's main loop opens the body
      return 1;
    case '}':
    case '=':
      return 0;
    default:
      break;
    }
  }
}

}  // namespace

int family_is_definition(front_state& f) {
  f.check_end = TOK_EOF;
  if (opt_modern && f.lang->language == FRONT_C) {
    param_names params;
    if (!param_list(f, &params))
      return 0;
    return modern_c_tail(f, params);
  }
  if (!param_list(f, nullptr))
    return 0;
  return classic_tail(f);
}

void family_typedef_scan(front_state& f) {
  const int top = f.level;
  const int t = front_next(f, tok_punct("{}(),;"));
  if (t == TOK_EOF) {
    warn_eof();
    return;
  }
  if (t == f.lang->kw_struct || t == f.lang->kw_union || t == f.lang->kw_enum) {
    if (!typedef_body(f, top, t))
      return;
  } else if (t == TOK_SYMBOL) {  // a type name
    front_ref_or_sym(f);
  }
  typedef_declarators(f, top);
}
