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

// State of one parse_java call.
struct java_state {
  front_state f;
  front_classes c;
  bool in_assign = false;  // an '=' since the last ';'
  // --modern: the level of the enum body whose constants are being read
  // (before its first ';'), -1 when none; and an enum head waiting for its
  // body.
  int enum_constants = -1;
  bool enum_pending = false;
};

// The punctuation the parser acts on is kFrontJava.punct; every other
// character is skipped by the token reader, which also drops the '.' of a
// dotted name.
// With --modern '@' comes too, for annotations.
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

// "class" NAME / "interface" NAME : anything but a word there is dropped
// (int[].class loses the ';' after it this way), a brace excepted.
void java_class_head(java_state& st) {
  if (java_next_name() != TOK_SYMBOL)
    return;
  strlimcpy(st.c.name, tok_token, TOK_MAX);
  st.c.pending = true;
  if (st.f.target == SCAN_DEFS)
    front_report(st.f, tok_token);
}

// "new" a.b.C / "instanceof" a.b.C : qualifiers are symbols, the last part a
// reference. A keyword there (new int[5]) is dropped.
void java_type_name(java_state& st) {
  while (java_next_name() == TOK_SYMBOL) {
    if (tok_peek_char(1) != '.') {
      front_ref_check(st.f, tok_token);
      return;
    }
    if (st.f.target == SCAN_SYMS)
      front_report(st.f, tok_token);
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
        front_ref_check(st.f, "record");
      else if (st.f.target == SCAN_SYMS)
        front_report(st.f, "record");
      return true;
    }
  } else if (java_next_name() != TOK_SYMBOL) {
    return true;
  }
  strlimcpy(st.c.name, tok_token, TOK_MAX);
  st.c.pending = true;
  st.enum_pending = is_enum;
  if (st.f.target == SCAN_DEFS)
    front_report(st.f, tok_token);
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
        front_ref_check(st.f, tok_token);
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
    if (st.f.target == SCAN_SYMS)
      front_report(st.f, tok_token);
    if (java_next_name() != TOK_SYMBOL)
      return;
  }
  if (st.f.target == SCAN_SYMS)
    front_report(st.f, tok_token);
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
    } else if (t == TOK_SYMBOL && st.f.target == SCAN_SYMS && tok_peek_char(0) != '(') {
      front_report(st.f, tok_token);
    }
  }
}

// A word, maybe the first part of a dotted name a.b.c. Only a dot directly
// after a word joins it to the next word.
void java_word(java_state& st) {
  if (opt_modern && (tok_token[0] == 'e' || tok_token[0] == 'r') && java_modern_head(st))
    return;
  while (tok_peek_char(1) == '.') {
    if (st.f.target == SCAN_SYMS)
      front_report(st.f, tok_token);
    // Foo.class, Outer.this: the keyword ends the name and is dropped.
    if (java_next_name() != TOK_SYMBOL)
      return;
  }
  // The superclass, the interfaces, the exceptions after "throws".
  if (st.c.pending || st.c.after_throw) {
    front_ref_check(st.f, tok_token);
    return;
  }
  if (tok_peek_char(0) != '(') {
    if (st.f.target == SCAN_SYMS)
      front_report(st.f, tok_token);
    return;
  }
  // word '(' : a method at the innermost class body's own level, else a call.
  const class_entry& inner = class_stack_innermost(&st.c.stack);
  switch (st.f.target) {
  case SCAN_DEFS:
    // A constructor bears its class's name; the base entry's empty name
    // matches no word. An enum constant with arguments is no method.
    if (st.f.level == inner.level && !st.in_assign && st.enum_constants != st.f.level &&
        std::strcmp(tok_token, inner.name) != 0)
      front_report(st.f, tok_token);
    break;
  case SCAN_REFS:
    // The enum constants' arguments are initialisers.
    if (st.f.level > inner.level || st.in_assign || st.enum_constants == st.f.level)
      front_ref_check(st.f, tok_token);
    break;
  default:
    break;
  }
}

}  // namespace

void parse_java() {
  java_state st{.f = {.lang = &kFrontJava, .target = scan_target()}, .c = {}};
  class_stack_reset(&st.c.stack);
  java_punct = opt_modern ? tok_punct("{}=;@") : kFrontJava.punct;

  for (;;) {
    switch (java_next()) {
    case TOK_EOF:
      return;  // inside braces or a head: no message
    case ';':
      st.c.pending = st.in_assign = st.c.after_throw = false;
      st.enum_pending = false;
      if (st.enum_constants == st.f.level)
        st.enum_constants = -1;  // the enum's own members follow
      break;
    case '@':
      java_annotation(st);
      break;
    case '=':
      st.in_assign = true;
      break;
    case '{':
      if (st.enum_pending && st.c.pending)
        st.enum_constants = st.f.level + 1;
      st.enum_pending = false;
      front_class_open_brace(st.f, st.c);
      break;
    case '}':
      front_class_close_brace(st.f, st.c);
      if (st.enum_constants > st.f.level)
        st.enum_constants = -1;  // an enum without members after its constants
      break;
    case JKW_CLASS:
    case JKW_INTERFACE:
      java_class_head(st);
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
}
