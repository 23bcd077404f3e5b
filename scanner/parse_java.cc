// The Java parser: one pass over the tokens with a brace level, the stack of
// open class and interface bodies and three flags. No grammar: a word followed
// by '(' at the level of the innermost class body is a method, anywhere deeper
// (or after '=') it is a call.
#include <cctype>
#include <cstring>

#include "common/str.h"
#include "scanner/class_stack.h"
#include "scanner/front.h"
#include "scanner/parsers.h"
#include "scanner/reserved.h"
#include "scanner/tag.h"
#include "scanner/tok.h"

namespace {

struct java_state;

// The rules that --modern changes, chosen once per file (kClassicRules or
// kModernRules): the steps never ask for the option.
struct java_rules {
  tok_punct punct;  // with --modern '@' too, for annotations
  // A word that may begin an "enum" or "record" head: true when it was one,
  // or when it was read as a plain word already.
  bool (*word_head)(java_state& st);
};

// State of one parse_java call.
struct java_state {
  front_state f;
  front_classes c;
  const java_rules* rules = nullptr;
  bool in_assign = false;  // an '=' since the last ';'
  // --modern: the level of the enum body whose constants are being read
  // (before its first ';'), -1 when none; and an enum head waiting for its
  // body.
  int enum_constants = -1;
  bool enum_pending = false;
};

// The punctuation the parser acts on, its rules' (set by parse_java); every
// other character is skipped by the token reader, which also drops the '.' of
// a dotted name.
tok_punct java_punct = kFrontJava.punct;

int java_next() { return tok_next(java_punct, java_reserved); }

// The token where a name must follow ("class", "new", a dot). Anything but a
// word is dropped, except a brace: dropping one would shift every level after
// it (int[].class) {  is common), so the main loop gets it back. (No line
// ends come in Java: newline mode stays off.)
int java_next_name() {
  int t = java_next();
  front_give_back(t);
  return t;
}

// The name of a class head just read (in st.c.name): a definition whose body
// opens at the next '{'.
void java_class_def(java_state& st, char kind) {
  st.c.pending = true;
  st.c.pending_def = front_defs(st.f) ? front_def(st.f, tok_token, kind, TAG_CLASSIC) : -1;
  st.f.body_pending = -1;  // an annotation taken for a method has no body
}

// "class" NAME / "interface" NAME : anything but a word there is dropped
// (int[].class loses the ';' after it this way), a brace excepted.
void java_class_head(java_state& st, char kind) {
  if (java_next_name() != TOK_SYMBOL)
    return;
  strlimcpy(st.c.name, tok_token, TOK_MAX);
  java_class_def(st, kind);
}

// A qualifier of a dotted name (java and util in java.util.Vector): a symbol.
void java_qualifier(const java_state& st) {
  if (st.f.target == SCAN_SYMS || st.f.target == SCAN_ALL)
    front_use(st.f, tok_token, 0);
}

// "new" a.b.C / "instanceof" a.b.C : qualifiers are symbols, the last part a
// reference. A keyword there (new int[5]) is dropped.
void java_type_name(java_state& st) {
  while (java_next_name() == TOK_SYMBOL) {
    if (tok_peek_char(1) != '.') {
      front_ref_check(st.f, tok_token, front_call_flag());
      return;
    }
    java_qualifier(st);
  }
}

// int.class, void.class : the "class" after the dot must not open a head.
void java_primitive(java_state&) {
  if (tok_peek_char(1) != '.')
    return;
  if (java_next() != JKW_CLASS)
    tok_pushback();
}

// --modern: "enum" NAME and "record" NAME open a class body as "class" does.
// "record" is no reserved word: only "record" NAME followed by '(' or '<'
// is a head (a variable may be called record).
bool java_modern_head(java_state& st) {
  if (tok_token[0] != 'e' && tok_token[0] != 'r')
    return false;
  const bool is_enum = std::strcmp(tok_token, "enum") == 0;
  if (!is_enum) {
    if (std::strcmp(tok_token, "record") != 0 || !std::isalpha(tok_peek_char(0)))
      return false;
    const int t = java_next();
    if (t != TOK_SYMBOL || (tok_peek_char(0) != '(' && tok_peek_char(0) != '<')) {
      // "record" was a variable's name: a plain word, as without --modern;
      // the token after it is the main loop's.
      tok_pushback();
      if (st.c.pending || st.c.after_throw)
        front_ref_check(st.f, "record", 0);
      else if (st.f.target == SCAN_SYMS || st.f.target == SCAN_ALL)
        front_use(st.f, "record", 0);
      return true;
    }
  } else if (java_next_name() != TOK_SYMBOL) {
    return true;
  }
  strlimcpy(st.c.name, tok_token, TOK_MAX);
  java_class_def(st, is_enum ? TAG_ENUM : TAG_CLASS);
  st.enum_pending = is_enum;
  if (!is_enum) {
    // The components: their types are uses, as the bases of a class are.
    int depth = 0;
    for (int t; (t = tok_next(tok_punct("()"), java_reserved)) != TOK_EOF;) {
      if (t == '(') {
        ++depth;
      } else if (t == ')') {
        if (--depth <= 0)
          break;
      } else if (t == TOK_SYMBOL) {
        front_ref_check(st.f, tok_token, front_call_flag());
      }
    }
  }
  return true;
}

// --modern: '@' name ['(' arguments ')'] -- an annotation: its name and the
// words of its arguments are symbols; nothing in it is a definition and its
// '=' sets no assignment. "@interface" is an annotation type's head.
void java_annotation(java_state& st) {
  int t = java_next_name();
  if (t != TOK_SYMBOL) {
    if (t == JKW_INTERFACE)
      tok_pushback();
    return;
  }
  while (tok_peek_char(1) == '.') {  // @java.lang.Deprecated
    java_qualifier(st);
    if (java_next_name() != TOK_SYMBOL)
      return;
  }
  java_qualifier(st);  // the annotation's name
  if (tok_peek_char(0) != '(')
    return;
  int depth = 0;
  while ((t = tok_next(tok_punct("(){}"), java_reserved)) != TOK_EOF) {
    if (t == '(') {
      ++depth;
    } else if (t == ')') {
      if (--depth <= 0)
        return;
    } else if (t == '{' || t == '}') {
      // an array of values: @A({x, y}) -- its braces are no levels
    } else if (t == TOK_SYMBOL && (st.f.target == SCAN_SYMS || st.f.target == SCAN_ALL) &&
               tok_peek_char(0) != '(') {
      front_use(st.f, tok_token, 0);
    }
  }
}

// A word, maybe the first part of a dotted name a.b.c. Only a dot directly
// after a word joins it to the next word.
void java_word(java_state& st) {
  if (st.rules->word_head(st))
    return;
  while (tok_peek_char(1) == '.') {
    java_qualifier(st);
    // Foo.class, Outer.this: the keyword ends the name and is dropped.
    if (java_next_name() != TOK_SYMBOL)
      return;
  }
  // The superclass, the interfaces, the exceptions after "throws".
  if (st.c.pending || st.c.after_throw) {
    front_ref_check(st.f, tok_token, front_call_flag());
    return;
  }
  if (tok_peek_char(0) != '(') {
    if (st.f.target == SCAN_SYMS || st.f.target == SCAN_ALL)
      front_use(st.f, tok_token, 0);
    return;
  }
  // word '(' : a method at the innermost class body's own level, else a call.
  const class_entry& inner = class_stack_innermost(&st.c.stack);
  // The enum constants' arguments are initialisers.
  const bool call = st.f.level > inner.level || st.in_assign || st.enum_constants == st.f.level;
  switch (st.f.target) {
  case SCAN_DEFS:
  case SCAN_ALL:
    // A constructor bears its class's name; the base entry's empty name
    // matches no word. An enum constant with arguments is no method. For
    // the index a constructor is a definition too, for the uses in its
    // body, one the definitions scan does not report.
    if (st.f.level == inner.level && !st.in_assign && st.enum_constants != st.f.level) {
      const bool classic = std::strcmp(tok_token, inner.name) != 0;
      if (classic || st.f.target == SCAN_ALL)
        front_expect_body(st.f, front_def(st.f, tok_token, TAG_FUNCTION, classic ? TAG_CLASSIC : 0),
                          true);
    } else if (st.f.target == SCAN_ALL) {
      front_use(st.f, tok_token, TAG_CALL);
    }
    break;
  case SCAN_REFS:
    if (call)
      front_ref_check(st.f, tok_token, TAG_CALL);
    break;
  default:
    break;
  }
}

// Without --modern "enum" and "record" are words like any other.
bool java_no_head(java_state&) { return false; }

constexpr java_rules kClassicRules = {kFrontJava.punct, java_no_head};
constexpr java_rules kModernRules = {tok_punct("{}=;@"), java_modern_head};

// ';' ends a statement, a head without a body, an enum's constants.
void java_semicolon(java_state& st) {
  st.c.pending = st.in_assign = st.c.after_throw = false;
  st.c.pending_def = st.f.body_pending = -1;  // a head without a body
  st.enum_pending = false;
  if (st.enum_constants == st.f.level)
    st.enum_constants = -1;  // the enum's own members follow
}

void java_open_brace(java_state& st) {
  if (st.enum_pending && st.c.pending)
    st.enum_constants = st.f.level + 1;
  st.enum_pending = false;
  front_class_open_brace(st.f, st.c);
}

void java_close_brace(java_state& st) {
  front_class_close_brace(st.f, st.c);
  if (st.enum_constants > st.f.level)
    st.enum_constants = -1;  // an enum without members after its constants
}

void java_step(java_state& st, int t) {
  switch (t) {
  case ';':
    java_semicolon(st);
    break;
  case '@':
    java_annotation(st);
    break;
  case '=':
    st.in_assign = true;
    break;
  case '{':
    java_open_brace(st);
    break;
  case '}':
    java_close_brace(st);
    break;
  case JKW_CLASS:
    java_class_head(st, TAG_CLASS);
    break;
  case JKW_INTERFACE:
    java_class_head(st, TAG_INTERFACE);
    break;
  case JKW_NEW:
  case JKW_INSTANCEOF:
    java_type_name(st);
    break;
  case JKW_THROWS:
    st.c.after_throw = true;
    break;
  case JKW_BOOLEAN:
  case JKW_BYTE:
  case JKW_CHAR:
  case JKW_DOUBLE:
  case JKW_FLOAT:
  case JKW_INT:
  case JKW_LONG:
  case JKW_SHORT:
  case JKW_VOID:
    java_primitive(st);
    break;
  case TOK_SYMBOL:
    java_word(st);
    break;
  default:
    break;  // modifiers, "extends", statement keywords, "this", ...
  }
}

}  // namespace

void parse_java() {
  java_state st{.f = {.lang = &kFrontJava, .target = scan_target()},
                .c = {},
                .rules = opt_modern ? &kModernRules : &kClassicRules};
  class_stack_reset(&st.c.stack);
  java_punct = st.rules->punct;
  tag_file_begin();
  // Inside braces or a head at the end: no message.
  for (int t; (t = java_next()) != TOK_EOF;) java_step(st, t);
  tag_file_end(tok_lineno);
}
