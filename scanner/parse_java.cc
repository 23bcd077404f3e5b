// The Java parser: one pass over the tokens with a brace level, the stack of
// open class and interface bodies and three flags. No grammar: a word followed
// by '(' at the level of the innermost class body is a method, anywhere deeper
// (or after '=') it is a call.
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
};

// The punctuation the parser acts on is kFrontJava.punct; every other
// character is skipped by the token reader, which also drops the '.' of a
// dotted name.
int java_next() { return tok_next(kFrontJava.punct, java_reserved); }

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

// A word, maybe the first part of a dotted name a.b.c. Only a dot directly
// after a word joins it to the next word.
void java_word(java_state& st) {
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
    // matches no word.
    if (st.f.level == inner.level && !st.in_assign && std::strcmp(tok_token, inner.name) != 0)
      front_report(st.f, tok_token);
    break;
  case SCAN_REFS:
    if (st.f.level > inner.level || st.in_assign)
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

  for (;;) {
    switch (java_next()) {
    case TOK_EOF:
      return;  // inside braces or a head: no message
    case ';':
      st.c.pending = st.in_assign = st.c.after_throw = false;
      break;
    case '=':
      st.in_assign = true;
      break;
    case '{':
      front_class_open_brace(st.f, st.c);
      break;
    case '}':
      front_class_close_brace(st.f, st.c);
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
