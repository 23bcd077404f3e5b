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

// The word last seen in a typedef's body, for "typedef struct tag name;".
struct typedef_saved {
  char name[TOK_MAX] = "";  // the last member-ish word
  int line = 0;
  bool held = false;  // the index: name stood at the typedef's level, not yet reported
};

// "typedef" struct|union|enum tag: a symbol for -s; for the index a
// definition when a body follows.
void typedef_tag(front_state& f, int keyword) {
  if (f.target == SCAN_ALL) {
    const char kind = keyword == f.lang->kw_enum    ? TAG_ENUM
                      : keyword == f.lang->kw_union ? TAG_UNION
                                                    : TAG_STRUCT;
    front_tag(f, kind);
  } else if (f.target == SCAN_SYMS) {
    front_use(f, tok_token, 0);
  }
}

// A word in an enum's typedef: every word between the braces counts as a
// constant, values included.
void typedef_enum_word(front_state& f, int top) {
  if (front_defs(f) && f.level > top) {
    front_def(f, tok_token, TAG_ENUMERATOR, TAG_CLASSIC);
  } else if ((f.target == SCAN_SYMS || f.target == SCAN_ALL) && f.level == top) {
    front_use(f, tok_token, 0);
  }
}

// A word in a struct's or union's typedef: a member, or at the typedef's
// own level maybe its name.
void typedef_member_word(front_state& f, int top, typedef_saved* saved) {
  const int target = f.target;
  if (target == SCAN_ALL) {
    // A word at the typedef's own level may be its name, told by the ';': a
    // use only once another word has taken its place.
    held_use(f, saved->name, saved->line, &saved->held);
    if (f.level > top)
      front_use(f, tok_token, front_call_flag());
    else
      saved->held = true;
  } else if (target == SCAN_REFS) {
    if (f.level > top && def_lookup(tok_token))
      front_use(f, tok_token, front_call_flag());
  } else if (target == SCAN_SYMS) {
    if (!def_lookup(tok_token))
      front_use(f, tok_token, front_call_flag());
  }
  if (front_defs(f)) {
    strlimcpy(saved->name, tok_token, TOK_MAX);
    saved->line = tok_lineno;
  }
}

// '{' inside a typedef's body; the index's definition of the tag has its
// body open here.
void typedef_open_brace(front_state& f, typedef_saved* saved) {
  held_use(f, saved->name, saved->line, &saved->held);
  ++f.level;
  if (f.body_pending >= 0) {
    tag_body_open(f.body_pending, f.level, false, tok_lineno);
    f.body_pending = -1;
  }
}

// The body of a typedef'd struct, union or enum, from after its keyword.
// Returns true when the body closed back at level `top` (declarators follow),
// false when the typedef is finished (its ';' at `top`) or the file ended.
bool typedef_body(front_state& f, int top, int keyword) {
  typedef_saved saved;
  int t = front_next(f, tok_punct("{},;"));
  if (t == TOK_SYMBOL) {  // the tag
    typedef_tag(f, keyword);
    t = front_next(f, tok_punct("{},;"));
  }
  for (;; t = front_next(f, tok_punct("{},;"))) {
    if (t == TOK_EOF) {
      held_use(f, saved.name, saved.line, &saved.held);
      warn_eof();
      return false;
    }
    if (cond_is_directive(t)) {
      cond_track(f, t);
    } else if (t == ';') {
      if (f.level == top) {
        if (front_defs(f) && saved.name[0] != '\0')
          typedef_name(f, saved.name, saved.line);
        return false;
      }
    } else if (t == '{') {
      typedef_open_brace(f, &saved);
    } else if (t == '}') {
      tag_body_close(f.level - 1, tok_lineno);
      if (--f.level == top)
        return true;
    } else if (t == TOK_SYMBOL) {
      if (keyword == f.lang->kw_enum)
        typedef_enum_word(f, top);
      else
        typedef_member_word(f, top, &saved);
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

// The reading of a --modern C tail: the declaration being read, and how many
// were read before it.
struct c_tail {
  int head_line = 0;         // the line of the list's ')'
  int depth = 0;             // '(' and '['
  int words = 0;             // of the declaration being read
  int words_line = 0;        // the line of its first word
  bool names_param = false;  // it declares a parameter
  int decls = 0;             // declarations of parameters read

  void count_word() {
    if (words++ == 0)
      words_line = tok_lineno;
  }
};

// A step of the tail reads on, or gives the check's answer (0 or 1).
constexpr int TAIL_READ_ON = -1;

// A word at depth 0 (tok_token).
int tail_word(front_state& f, const param_names& params, c_tail& c) {
  if (!is_attribute_word(tok_token) && tok_peek_char(0) == '(') {
    // Right after the list, "__releases(lock)" and its kin annotate the
    // head; any other "name (" is the next head.
    if (c.words != 0 || c.decls != 0 || tok_token[0] != '_' || tok_token[1] != '_')
      return give_back_head(f, TOK_SYMBOL);
    inner_word(f);
    return param_list(f, nullptr) ? TAIL_READ_ON : 0;
  }
  c.count_word();
  c.names_param = c.names_param || params.has(tok_token);
  inner_word(f);
  return TAIL_READ_ON;
}

// A keyword or directive at depth 0.
int tail_keyword(front_state& f, c_tail& c, int t) {
  if (t == CKW_STATIC || t == CKW_EXTERN || t == CKW_TYPEDEF || t >= PP_FIRST_DIRECTIVE)
    return give_back_head(f, t);
  if (t == CKW___ATTRIBUTE__ && tok_lineno > c.head_line && line_begins_with(tok_token))
    return give_back_head(f, t);
  c.count_word();
  return TAIL_READ_ON;
}

// ';' ',' '{' '}' '=', and words inside brackets.
int tail_punct(front_state& f, const param_names& params, c_tail& c, int t) {
  switch (t) {
  case ';':
    if (c.words == 0)
      return c.decls == 0 ? 0 : TAIL_READ_ON;  // with no declarations read: a prototype
    if (params.typed || !c.names_param)
      return 0;  // a declaration after a prototype's list, or after a false head
    ++c.decls;
    c.words = 0;
    c.names_param = false;
    return TAIL_READ_ON;
  case ',':
    // A second list ("NAME (x) (int a, int b)", a name made by a macro)
    // has its own commas.
    if (c.depth == 0 && c.words == 0 && c.decls == 0)
      return 0;  // declarations separated by ','
    return TAIL_READ_ON;
  case '{':
    // Words on a later line with no ';' after them, then a '{' in column
    // 0: that '{' opens something of its own.
    if (c.words != 0 && c.words_line > c.head_line && tok_at_column0())
      return give_back_head(f, t);
    tok_pushback();  // the caller's main loop opens the body
    return 1;
  case '}':
  case '=':
    return 0;
  default:
    return TAIL_READ_ON;
  }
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
  c_tail c;
  c.head_line = tok_lineno;
  for (;;) {
    const int t = front_next(f, tok_punct(",;[](){}="));
    f.check_end = t;
    if (t == TOK_EOF)
      return 0;
    int answer = TAIL_READ_ON;
    if (cond_is_directive(t)) {
      cond_track(f, t);
    } else if (t == '(' || t == '[') {
      ++c.depth;
    } else if (t == ')' || t == ']') {
      --c.depth;
    } else if (c.depth == 0 && t == TOK_SYMBOL) {
      answer = tail_word(f, params, c);
    } else if (c.depth == 0 && t >= TOK_FIRST_RESERVED) {
      answer = tail_keyword(f, c, t);
    } else {
      answer = tail_punct(f, params, c, t);
    }
    if (answer != TAIL_READ_ON)
      return answer;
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
