#include "scanner/decl.h"

#include <cctype>
#include <cstring>

#include "common/str.h"
#include "scanner/front.h"
#include "scanner/tag.h"

namespace {

// What a '{' at file level opened.
enum : int {
  OPEN_NONE = 0,
  OPEN_AGGREGATE,    // a struct, union or enum body: its declarators follow
  OPEN_INITIALISER,  // after '=': the ',' or ';' follows
  OPEN_OTHER,        // a function's body, a block: the statement has ended
};

// At file level, or at namespace level: where declarations of variables and
// typedefs stand, outside any macro.
bool at_top(const front_state& f) { return f.level == front_def_base(f); }

// A held name turns out a definition (`kind`) or, with kind 0, a use.
void release_held(front_state& f, char kind) {
  decl_state& d = f.decl;
  if (!d.held)
    return;
  d.held = false;
  const char* image = textbuf_value(d.held_image.get());
  if (kind != 0)
    tag_def(d.held_level, d.held_name, d.held_line, image, kind, 0);
  else
    tag_use(d.held_level, d.held_name, d.held_line, image, 0);
}

// ',' ';' '=' after a declarator: its name, if held, is what the statement
// declares.
void settle(front_state& f) {
  decl_state& d = f.decl;
  char kind = 0;
  if (d.held_typed && !d.skip)
    kind = d.is_typedef ? TAG_TYPEDEF : d.is_extern ? 0 : TAG_VARIABLE;
  release_held(f, kind);
}

void reset_statement(front_state& f) {
  decl_state& d = f.decl;
  release_held(f, 0);
  d.is_typedef = d.is_extern = d.skip = d.in_init = false;
  d.type_words = d.paren = d.decl_paren = d.bracket = d.angle = 0;
  d.named = false;
  d.params_paren = 0;
  d.after_params = false;
  d.aggregate = 0;
  d.open_kind = OPEN_NONE;
}

bool is_aggregate(const front_state& f, int t) {
  return t == f.lang->kw_struct || t == f.lang->kw_union || t == f.lang->kw_enum;
}

bool is_cpp(const front_state& f) { return f.lang->language == FRONT_CPP; }

// A name of the implementation's ("__user", "__read_mostly").
bool is_reserved_name(const char* name) { return name[0] == '_' && name[1] == '_'; }

// Inside an enum body, at its own level: the enumerators and their values.
void enum_body(front_state& f, int t) {
  decl_state& d = f.decl;
  if (t == TOK_SYMBOL) {
    d.word_position = d.enum_expect && d.enum_paren == 0 ? DECL_ENUMERATOR : DECL_OTHER;
    d.enum_expect = false;
  } else if (t == '(') {
    ++d.enum_paren;
  } else if (t == ')') {
    --d.enum_paren;
  } else if (t == ',' && d.enum_paren <= 0) {
    d.enum_expect = true;
  } else if (t == '}') {
    d.enum_level = -1;
  }
}

// "(*name" opens a declarator in parentheses: a pointer to a function or to
// an array; in a typedef so may "(name". A name's '(' otherwise opens its
// parameters.
void open_paren(decl_state& d) {
  const bool after_name = d.last == TOK_SYMBOL && d.word_position == DECL_NAME;
  ++d.paren;
  if (!d.in_init && d.bracket == 0 && d.decl_paren == 0 && !d.named &&
      (d.is_typedef || tok_peek_char(0) == '*'))
    d.decl_paren = d.paren;
  else if (after_name && d.params_paren == 0 && !d.in_init)
    d.params_paren = d.paren;
}

void close_paren(decl_state& d) {
  if (d.paren == d.decl_paren) {
    d.decl_paren = 0;
    d.named = d.named || d.held;
  }
  if (d.paren == d.params_paren) {
    d.params_paren = 0;
    d.after_params = d.paren == 1;
  }
  --d.paren;
}

// A word of the statement: a tag after struct/union/enum, or the name a
// declarator may declare.
void top_word(front_state& f) {
  decl_state& d = f.decl;
  bool name_position = !d.in_init && d.bracket == 0 && d.angle == 0 &&
                       (d.paren == 0 || (d.decl_paren != 0 && d.paren == d.decl_paren));
  if (name_position && d.paren != 0 && d.last == TOK_SYMBOL) {
    // Two words side by side: no declarator in parentheses after all,
    // but a list ("typedef int fn(size_t n);").
    d.decl_paren = 0;
    if (d.inner_name)
      release_held(f, 0);
    d.inner_name = false;
    name_position = false;
  }
  if (is_aggregate(f, d.last)) {
    d.word_position = DECL_TAG;
    ++d.type_words;
  } else if (name_position && d.held && d.held_typed && is_reserved_name(tok_token) &&
             !is_reserved_name(d.held_name)) {
    // "int x __read_mostly;": an attribute's macro after the name
  } else if (name_position) {
    release_held(f, 0);  // a later name takes its place: it named a type
    d.word_position = DECL_NAME;
    d.word_typed = d.type_words > 0;
    ++d.type_words;
  }
}

// A keyword of the statement.
void top_keyword(front_state& f, int t, bool declarator) {
  decl_state& d = f.decl;
  if (t == f.lang->kw_typedef) {
    if (opt_typedef) {
      reset_statement(f);
      d.typedef_level = f.level;  // the classic scan tells its names
    } else {
      d.is_typedef = true;
    }
  } else if (is_cpp(f) ? t == CXXKW_EXTERN : t == CKW_EXTERN) {
    d.is_extern = true;
  } else if (is_cpp(f) && (t == CXXKW_USING || t == CXXKW_NAMESPACE)) {
    d.skip = true;
  } else if (is_cpp(f) && t == CXXKW_SCOPE) {
    // a::b -- the parts of one name
  } else if (declarator) {
    ++d.type_words;  // int, static, const, struct ...
  }
}

// The statement at file level.
void top_token(front_state& f, int t) {
  decl_state& d = f.decl;
  const bool declarator = d.paren == 0 && d.bracket == 0 && d.angle == 0 && !d.in_init;
  // Outside an initialiser, no C declaration holds a '%', '@' or '.', nor a
  // ':' but in a class head: such a statement is something else, such as
  // assembler in a header ("mov 32(%rbx), %rdi  # %rdi: link_map"), and
  // declares nothing up to its end.
  if (declarator && d.aggregate == 0 && (t == '%' || t == '@' || t == '.' || t == ':')) {
    release_held(f, 0);
    d.skip = true;
  }
  switch (t) {
  case '{':
    if (d.aggregate != 0) {
      d.open_kind = OPEN_AGGREGATE;
    } else if (d.in_init) {
      d.open_kind = OPEN_INITIALISER;
    } else {
      reset_statement(f);  // a body, a block, a linkage or namespace block
      d.open_kind = OPEN_OTHER;
    }
    d.open_level = f.level + 1;
    return;
  case ';':
    if (d.paren == 0 && d.bracket == 0)
      settle(f);
    reset_statement(f);
    return;
  case ',':
    if (d.paren == 0 && d.bracket == 0 && d.angle == 0) {
      settle(f);
      d.in_init = d.after_params = d.named = false;
    }
    return;
  case '=':
    if (declarator) {
      settle(f);
      d.in_init = true;
      d.named = false;
    }
    return;
  case '[':
    ++d.bracket;
    return;
  case ']':
    --d.bracket;
    return;
  case '(':
    open_paren(d);
    return;
  case ')':
    close_paren(d);
    return;
  case '<':
    if (is_cpp(f) && !d.in_init && (d.last == TOK_SYMBOL || d.last == CXXKW_TEMPLATE))
      ++d.angle;
    return;
  case '>':
    if (d.angle > 0)
      --d.angle;
    return;
  case TOK_SYMBOL:
    top_word(f);
    return;
  default:
    break;
  }
  if (t >= TOK_FIRST_RESERVED)
    top_keyword(f, t, declarator);
}

}  // namespace

void decl_begin(front_state& f, bool on) {
  decl_state& d = f.decl;
  d.on = on;
  d.last = 0;
  d.in_directive = false;
  d.typedef_level = -1;
  d.enum_level = -1;
  d.word[0] = '\0';
  d.word_position = DECL_OTHER;
  d.held = false;
  d.held_image_line = 0;
  reset_statement(f);
}

void decl_observe(front_state& f, int t) {
  decl_state& d = f.decl;
  if (t == '\n') {
    d.in_directive = false;
    return;
  }
  if (d.in_directive)
    return;
  if (t >= PP_FIRST_DIRECTIVE && t != PP_PASTE && t < YK_SECTION) {
    d.in_directive = true;  // the words of a directive's line declare nothing
    return;
  }
  if (f.in_macro)
    return;  // a macro's text declares nothing
  if (t == TOK_SYMBOL)
    d.word_position = DECL_OTHER;
  if (d.typedef_level >= 0) {
    if (t == ';' && f.level == d.typedef_level)
      d.typedef_level = -1;
    d.last = t;
    return;
  }

  // Back at file level without the '}' of the brace opened there (a linkage
  // block's inside, a branch of a conditional): a new statement.
  const bool top = at_top(f);
  if (top && d.open_kind != OPEN_NONE && !(t == '}' && f.level == d.open_level))
    reset_statement(f);
  // Aggregates at any level: the tag after the keyword, an enum's body.
  if (d.enum_level >= 0 && f.level < d.enum_level)
    d.enum_level = -1;  // a branch of a conditional went back out of it
  if (is_aggregate(f, t)) {
    d.aggregate = t;
  } else if (t == '{' && d.aggregate == f.lang->kw_enum && d.enum_level < 0) {
    d.enum_level = f.level + 1;
    d.enum_paren = 0;
    d.enum_expect = true;
  }
  if (d.enum_level >= 0 && f.level == d.enum_level && t != '}') {
    enum_body(f, t);
  } else if (d.open_kind != OPEN_NONE && t == '}' && f.level == d.open_level) {
    if (f.level == d.enum_level)
      d.enum_level = -1;
    // The '}' that leaves a brace opened at file level.
    if (d.open_kind == OPEN_OTHER)
      reset_statement(f);
    d.open_kind = OPEN_NONE;
  } else if (top) {
    top_token(f, t);
  } else if (t == '}' && f.level == d.enum_level) {
    d.enum_level = -1;  // an enum's body inside braces
  } else if (t == TOK_SYMBOL && is_aggregate(f, d.last)) {
    d.word_position = DECL_TAG;
  }
  if (t == ';' || t == '=' || t == '(' || t == ')' || t == ',' || t == '{' || t == '}')
    d.aggregate = 0;
  // Only a word that may be a definition is kept, for decl_word to know it
  // again: most words are uses wherever they stand.
  if (t == TOK_SYMBOL && d.word_position != DECL_OTHER) {
    const size_t n = std::strlen(tok_token);
    std::memcpy(d.word, tok_token, n + 1);  // a word always fits
  }
  d.last = t;
}

namespace {

// The word just read (tok_token) may name what its statement declares: held
// until the ',' ';' or '=' after it, or a later name, tells.
void hold(front_state& f) {
  decl_state& d = f.decl;
  release_held(f, 0);
  d.held = true;
  d.held_typed = d.word_typed;
  strlimcpy(d.held_name, tok_token, TOK_MAX);
  d.held_line = tok_lineno;
  d.held_level = f.level;
  if (!d.held_image)
    d.held_image.reset(textbuf_open(0));
  if (d.held_image_line != tok_lineno) {
    textbuf_reset(d.held_image.get());
    textbuf_puts(d.held_image.get(), front_image());
    d.held_image_line = tok_lineno;
  }
}

}  // namespace

void decl_word(front_state& f) {
  decl_state& d = f.decl;
  if (std::strcmp(d.word, tok_token) != 0) {
    front_use(f, tok_token, 0);
    return;
  }
  switch (d.word_position) {
  case DECL_TAG:
    // A union's or enum's tag (a struct's is told where the parser reads
    // it).
    if (d.aggregate != f.lang->kw_struct) {
      front_tag(f, d.aggregate == f.lang->kw_enum ? TAG_ENUM : TAG_UNION);
      return;
    }
    break;
  case DECL_ENUMERATOR:
    front_def(f, tok_token, TAG_ENUMERATOR, 0);
    return;
  case DECL_NAME:
    if (d.skip || d.after_params || !at_top(f) || f.in_macro)
      break;
    hold(f);
    return;
  default:
    break;
  }
  front_use(f, tok_token, 0);
}

void decl_inner_word(front_state& f) {
  decl_state& d = f.decl;
  if (std::strcmp(d.word, tok_token) == 0 && d.word_position == DECL_NAME && d.decl_paren != 0 &&
      !d.skip && !d.after_params && at_top(f) && !f.in_macro) {
    hold(f);
    d.inner_name = true;
    return;
  }
  front_use(f, tok_token, front_call_flag());
}

char decl_candidate_kind(front_state& f) {
  decl_state& d = f.decl;
  d.inner_name = false;
  if (!d.on || d.word_position != DECL_NAME || !d.word_typed || d.skip ||
      std::strcmp(d.word, tok_token) != 0)
    return 0;
  if (d.is_typedef)
    return TAG_TYPEDEF;
  // An upper-case name is a macro's: "static DEFINE_MUTEX(lock);" declares a
  // variable through it, not a function.
  bool lower = false;
  for (const char* p = tok_token; *p != '\0'; ++p)
    lower = lower || std::islower(static_cast<unsigned char>(*p));
  return lower ? TAG_PROTOTYPE : 0;
}

bool decl_candidate_named(const front_state& f) { return !f.decl.inner_name; }

void decl_end(front_state& f) {
  if (f.decl.on)
    release_held(f, 0);
}
