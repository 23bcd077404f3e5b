// The Java parser: one pass over the tokens with a brace level, the stack of
// open class and interface bodies and three flags. No grammar: a word followed
// by '(' at the level of the innermost class body is a method, anywhere deeper
// (or after '=') it is a call.
#include <cstdio>
#include <cstring>

#include "common/str.h"
#include "scanner/class_stack.h"
#include "scanner/def_lookup.h"
#include "scanner/options.h"
#include "scanner/parsers.h"
#include "scanner/reserved.h"
#include "scanner/tag.h"
#include "scanner/tok.h"

namespace {

// The punctuation the parser acts on; every other character is skipped by the
// token reader, which also drops the '.' of a dotted name.
constexpr const char* kInterested = "{}=;";

struct java_state {
  int target;
  int level;  // brace level: 0 outside all braces
  class_stack stack;
  char class_name[TOK_MAX];  // the word after the last "class" or "interface"
  bool class_pending;        // a head was read whose body '{' has not come yet
  bool in_assign;            // an '=' since the last ';'
  bool after_throws;         // "throws" since the last ';' or '{'
};

int java_next() { return tok_next(kInterested, java_reserved); }

// The token where a name must follow ("class", "new", a dot). Anything but a
// word is dropped, except a brace: dropping one would shift every level after
// it (int[].class) {  is common), so the main loop gets it back.
int java_next_name() {
  int t = java_next();
  if (t == '{' || t == '}')
    tok_pushback();
  return t;
}

// The current word, on the line the reader stands on.
void java_report(const java_state& st, const char* word) {
  report_tag(st.level, word, tok_lineno, tok_line);
}

// Names after "extends", "implements", "throws", "new" and calls are reported
// in reference mode only, and only when the project defines them.
void java_ref_check(const java_state& st, const char* word) {
  if (st.target == SCAN_REFS && def_lookup(word))
    java_report(st, word);
}

// '{' : a class body opens when a head is pending.
void java_open_brace(java_state& st) {
  debug_trace(st.level, "{");
  ++st.level;
  if (st.class_pending)
    class_stack_push(&st.stack, st.class_name, st.level);
  st.class_pending = false;
  st.after_throws = false;
}

// '}' : leaves at most one class body, even when the level fell by more.
void java_close_brace(java_state& st) {
  if (--st.level < 0) {
    if (opt_warning)
      std::fprintf(stderr, "Warning: missing left '{' (at %d).\n", tok_lineno);
    st.level = 0;  // a '}' too many: repair and go on
  }
  if (st.level < class_stack_innermost(&st.stack).level)
    class_stack_pop(&st.stack);
  debug_trace(st.level, "}");
}

// "class" NAME / "interface" NAME : anything but a word there is dropped
// (int[].class loses the ';' after it this way), a brace excepted.
void java_class_head(java_state& st) {
  if (java_next_name() != TOK_SYMBOL)
    return;
  strlimcpy(st.class_name, tok_token, TOK_MAX);
  st.class_pending = true;
  if (st.target == SCAN_DEFS)
    java_report(st, tok_token);
}

// "new" a.b.C / "instanceof" a.b.C : qualifiers are symbols, the last part a
// reference. A keyword there (new int[5]) is dropped.
void java_type_name(java_state& st) {
  while (java_next_name() == TOK_SYMBOL) {
    if (tok_peek_char(1) != '.') {
      java_ref_check(st, tok_token);
      return;
    }
    if (st.target == SCAN_SYMS)
      java_report(st, tok_token);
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
    if (st.target == SCAN_SYMS)
      java_report(st, tok_token);
    // Foo.class, Outer.this: the keyword ends the name and is dropped.
    if (java_next_name() != TOK_SYMBOL)
      return;
  }
  // The superclass, the interfaces, the exceptions after "throws".
  if (st.class_pending || st.after_throws) {
    java_ref_check(st, tok_token);
    return;
  }
  if (tok_peek_char(0) != '(') {
    if (st.target == SCAN_SYMS)
      java_report(st, tok_token);
    return;
  }
  // word '(' : a method at the innermost class body's own level, else a call.
  const class_entry& inner = class_stack_innermost(&st.stack);
  switch (st.target) {
  case SCAN_DEFS:
    // A constructor bears its class's name; the base entry's empty name
    // matches no word.
    if (st.level == inner.level && !st.in_assign && std::strcmp(tok_token, inner.name) != 0)
      java_report(st, tok_token);
    break;
  case SCAN_REFS:
    if (st.level > inner.level || st.in_assign)
      java_ref_check(st, tok_token);
    break;
  default:
    break;
  }
}

}  // namespace

void parse_java() {
  java_state st;
  st.target = scan_target();
  st.level = 0;
  class_stack_reset(&st.stack);
  st.class_name[0] = '\0';
  st.class_pending = st.in_assign = st.after_throws = false;

  for (;;) {
    switch (java_next()) {
    case TOK_EOF:
      return;  // inside braces or a head: no message
    case ';':
      st.class_pending = st.in_assign = st.after_throws = false;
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
    case JKW_INTERFACE:
      java_class_head(st);
      break;
    case JKW_NEW:
    case JKW_INSTANCEOF:
      java_type_name(st);
      break;
    case JKW_THROWS:
      st.after_throws = true;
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
