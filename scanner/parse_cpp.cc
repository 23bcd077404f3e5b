// The C++ parser: one pass over the tokens, no grammar. It counts braces,
// keeps the open class bodies on a class_stack, and takes a word followed by
// '(' for a function definition only at the level of the innermost class body
// (file level when none is open) and only when the definition check finds a
// body after the parameter list. The steps C++ shares with C and Java live in
// scanner/front.cc; the class, template, operator and throw rules are its own.
#include "common/str.h"
#include "scanner/class_stack.h"
#include "scanner/front.h"
#include "scanner/parsers.h"
#include "scanner/reserved.h"
#include "scanner/tag.h"
#include "scanner/tok.h"
#include "scanner/warn.h"

namespace {

// State of one parse_cpp call.
struct cpp_state {
  front_state f;
  front_classes c;
  bool in_assign = false;  // '=' seen since the last ';'
};

int cpp_next() { return tok_next(kFrontCpp.punct, cpp_reserved); }

// word -- anything but '(' next: a use; '(' next: a call or a candidate.
void on_word(cpp_state& s) {
  if (s.c.pending || s.c.after_throw) {
    front_ref_check(s.f, tok_token);  // a base class, or what a function may throw
    return;
  }
  if (tok_peek_char(0) != '(') {
    front_plain_word(s.f);
    return;
  }
  // The check never pops the class stack: the innermost entry is still the
  // body the candidate stands in when it answers.
  const class_entry& inner = class_stack_innermost(&s.c.stack);
  front_word_before_paren(s.f, inner.level, s.in_assign, inner.name);
}

// "class" name ... -- the name is a definition; its body opens at the next '{'.
void class_head(cpp_state& s) {
  debug_trace(s.f.level, "class");
  int t = cpp_next();
  if (t != TOK_SYMBOL) {
    front_give_back(t);  // an anonymous class body is a plain block
    return;
  }
  strlimcpy(s.c.name, tok_token, TOK_MAX);
  if (s.f.target == SCAN_DEFS)
    front_report(s.f, s.c.name);
  // "class A;" declares only. Anything else, "class A *p;" included, waits
  // for a body.
  if (tok_peek_char(0) != ';')
    s.c.pending = true;
}

// "template" '<' ... '>' -- the words of the header are symbols, traced at
// their angle-bracket depth.
void template_head(const cpp_state& s) {
  int depth = 0;
  for (;;) {
    int t = tok_next("<>", cpp_reserved);
    if (t == TOK_EOF) {
      warn("Warning: templete <...> isn't closed. [+%d %s].\n", tok_lineno, tok_path);
      return;
    }
    if (t == '<') {
      ++depth;
    } else if (t == '>') {
      if (--depth == 0)
        return;
    } else if (t == TOK_SYMBOL && s.f.target == SCAN_SYMS) {
      report_tag(depth, tok_token, tok_lineno, tok_line);
    }
  }
}

// "operator" ... up to ';' or the body's '{' -- never a definition.
void operator_head(const cpp_state& s) {
  for (;;) {
    int t = tok_next(";{", cpp_reserved);
    if (t == TOK_EOF) {
      warn("Warning: '{' doesn't exist after 'operator'. [+%d %s].\n", tok_lineno, tok_path);
      return;
    }
    if (t == '{') {
      tok_pushback();  // the main loop opens the body
      return;
    }
    if (t == ';')
      return;
    if (t == TOK_SYMBOL && s.f.target == SCAN_SYMS)
      front_report(s.f, tok_token);
  }
}

void step(cpp_state& s, int t) {
  switch (t) {
  case ';':
    s.in_assign = false;
    s.c.after_throw = false;
    break;
  case '=':
    s.in_assign = true;
    break;
  case '{':
    front_class_open_brace(s.f, s.c);
    break;
  case '}':
    front_class_close_brace(s.f, s.c);
    break;
  case TOK_SYMBOL:
    on_word(s);
    break;
  case CXXKW_CLASS:
    class_head(s);
    break;
  case CXXKW_TEMPLATE:
    template_head(s);
    break;
  case CXXKW_OPERATOR:
    operator_head(s);
    break;
  case CXXKW_NEW:
    // new T -- T is a use, whatever follows
    if (int u = cpp_next(); u == TOK_SYMBOL) {
      front_ref_check(s.f, tok_token);
    } else {
      front_give_back(u);
    }
    break;
  case CXXKW_EXTERN:
    // A local extern declaration inside a function body names no reference.
    front_local_extern(s.f, class_stack_innermost(&s.c.stack).level);
    break;
  case CXXKW_THROW:
    s.c.after_throw = true;
    front_out_of_function(s.f);
    break;
  case CXXKW_BREAK:
  case CXXKW_CASE:
  case CXXKW_CATCH:
  case CXXKW_CONTINUE:
  case CXXKW_DEFAULT:
  case CXXKW_DELETE:
  case CXXKW_DO:
  case CXXKW_ELSE:
  case CXXKW_FOR:
  case CXXKW_GOTO:
  case CXXKW_IF:
  case CXXKW_RETURN:
  case CXXKW_SWITCH:
  case CXXKW_TRY:
  case CXXKW_WHILE:
    front_out_of_function(s.f);
    break;
  default:
    // Line ends, directives, "##", struct, typedef; "::", namespace, using,
    // enum, union, type and access words change nothing.
    front_step(s.f, t);
    break;
  }
}

}  // namespace

void parse_cpp() {
  cpp_state s{.f = {.lang = &kFrontCpp, .target = scan_target()}, .c = {}};
  class_stack_reset(&s.c.stack);
  tok_sharp_mode = true;
  tok_newline_mode = true;
  tok_scope_mode = true;

  for (int t; (t = cpp_next()) != TOK_EOF;) step(s, t);
  front_end_of_file(s.f);
}
