// The C++ parser: one pass over the tokens, no grammar. It counts braces,
// keeps the open class bodies on a class_stack, and takes a word followed by
// '(' for a function definition only at the level of the innermost class body
// (file level when none is open) and only when the definition check finds a
// body after the parameter list. The steps C++ shares with C and Java live in
// scanner/front.cc; the class, template, operator and throw rules are its own.
#include <cctype>
#include <cstring>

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
  bool in_assign = false;    // '=' seen since the last ';'
  bool after_tilde = false;  // --modern: the token before was '~'
};

int cpp_next(cpp_state& s) {
  if (!s.f.decl.on)
    return tok_next(kFrontCpp.punct, cpp_reserved);  // the constant words: most tokens pass here
  return front_next_watched(s.f, kFrontCpp.punct);
}

// The level where a candidate stands as a definition: the innermost class
// body's, or with --modern the inside of a namespace around it. A class body
// inside a namespace is deeper than the namespace and wins.
int body_level(const cpp_state& s, const char** own_class) {
  const class_entry& inner = class_stack_innermost(&s.c.stack);
  *own_class = inner.name;
  if (s.f.transparent_count == 0)
    return inner.level;
  const int base = front_def_base(s.f);
  if (base > inner.level) {
    *own_class = "";
    return base;
  }
  return inner.level;
}

// name '(' where the name is not the word just read ("~X", "operator+").
void named_before_paren(cpp_state& s, const char* name) {
  // The check never pops the class stack: the innermost entry is still the
  // body the candidate stands in when it answers.
  const char* own_class;
  const int body = body_level(s, &own_class);
  if (s.f.level > body || s.in_assign || s.f.in_macro) {
    front_ref_check(s.f, name, TAG_CALL);  // a call
    return;
  }
  front_candidate_named(s.f, body, own_class, name);
}

// word -- anything but '(' next: a use; '(' next: a call or a candidate.
// After '~' (--modern) the candidate is the destructor "~word".
void on_word(cpp_state& s, bool tilde) {
  if (s.c.pending || s.c.after_throw) {
    // a base class, or what a function may throw
    front_ref_check(s.f, tok_token, front_call_flag());
    return;
  }
  if (tok_peek_char(0) != '(') {
    front_plain_word(s.f);
    return;
  }
  if (tilde) {
    char name[TOK_MAX];
    name[0] = '~';
    strlimcpy(name + 1, tok_token, TOK_MAX - 1);
    named_before_paren(s, name);
    return;
  }
  const char* own_class;
  const int body = body_level(s, &own_class);
  front_word_before_paren(s.f, body, s.in_assign, own_class);
}

// --modern, in a class or struct head after its first word (in s.c.name):
// true when a body or a base list follows. The name is the last word before
// the '{' or the ':' -- "class EXPORT Name {" -- and neither "final" nor
// template arguments or a parenthesised attribute are part of it
// ("struct S<T> final : B {", "class alignas(8) A {"). A head without a
// body ("struct stat sb;", "class A *p;", "friend class Q<E>;") gives its
// last token back to the main loop; with `tag_is_symbol` its first word is
// then reported for -s, as a struct tag is, and so is a word read after it.
bool head_name(cpp_state& s, bool tag_is_symbol) {
  // The words of a head that are no name are symbols for -s and uses for the
  // index.
  const bool uses = s.f.target == SCAN_SYMS || s.f.target == SCAN_ALL;
  char second[TOK_MAX] = "";
  bool tag_told = !tag_is_symbol || !uses;  // nothing to tell
  bool pending_token = false;               // a token read here that the main loop must get back
  bool last_is_second = false;
  for (int step = 0; step < 6; ++step) {
    const int c = tok_peek_char(0);
    if (c == '{' || c == ':') {
      if (second[0] != '\0') {
        if (uses)  // the export macro before the name
          front_use(s.f, s.c.name, 0);
        strlimcpy(s.c.name, second, TOK_MAX);
      }
      return true;
    }
    // A parenthesised attribute stands before the name; a '(' after a second
    // word opens a parameter list: "struct S f(void) {" is a function.
    if (c == '<' || (c == '(' && second[0] == '\0')) {
      // A balanced group; a brace or ';' inside it ends the head.
      const int open = c, close = c == '<' ? '>' : ')';
      const char chars[] = {static_cast<char>(open), static_cast<char>(close), '{', '}', ';', '\0'};
      const tok_punct set = tok_punct_of(chars);
      int depth = 0, t;
      while ((t = front_next(s.f, set)) != TOK_EOF) {
        if (t == open) {
          ++depth;
        } else if (t == close) {
          if (--depth == 0)
            break;
        } else if (t == '{' || t == '}' || t == ';') {
          break;
        }
      }
      pending_token = false;
      last_is_second = false;
      if (t != close) {
        if (t != TOK_EOF)
          tok_pushback();
        break;
      }
      continue;
    }
    if (c != '_' && !std::isalpha(c))
      break;
    const int t = cpp_next(s);
    pending_token = true;
    last_is_second = false;
    if (t != TOK_SYMBOL)
      break;
    if (std::strcmp(tok_token, "final") != 0) {
      if (second[0] != '\0' && uses) {
        if (!tag_told)
          front_use(s.f, s.c.name, 0);
        tag_told = true;
        front_use(s.f, second, 0);
      }
      strlimcpy(second, tok_token, TOK_MAX);
      last_is_second = true;
    }
  }
  if (!tag_told)
    front_use(s.f, s.c.name, 0);
  if (second[0] != '\0' && !last_is_second && uses)
    front_use(s.f, second, 0);
  if (pending_token)
    tok_pushback();
  return false;
}

// The name of a class or struct head, a definition for the definitions scan
// and the index; its number (-1 when not reported), whose body opens with the
// class's.
int class_def(cpp_state& s, char kind) {
  return front_defs(s.f) ? front_def(s.f, s.c.name, kind, TAG_CLASSIC) : -1;
}

// "class" name ... -- the name is a definition; its body opens at the next '{'.
void class_head(cpp_state& s) {
  debug_trace(s.f.level, "class");
  int t = cpp_next(s);
  if (t != TOK_SYMBOL) {
    front_give_back(t);  // an anonymous class body is a plain block
    return;
  }
  strlimcpy(s.c.name, tok_token, TOK_MAX);
  if (opt_modern) {
    // Only a head with a body is a definition and opens a class.
    if (head_name(s, false)) {
      s.c.pending_def = class_def(s, TAG_CLASS);
      s.c.pending = true;
    }
    return;
  }
  const int id = class_def(s, TAG_CLASS);
  // "class A;" declares only. Anything else, "class A *p;" included, waits
  // for a body.
  if (tok_peek_char(0) != ';') {
    s.c.pending = true;
    s.c.pending_def = id;
  }
}

// --modern: "struct" name ... with a body opens a class entry as "class"
// does, and its name is a definition. Without a body ("struct stat sb;",
// "struct S;") it is a tag as before: a symbol for -s.
void struct_head(cpp_state& s) {
  int t = cpp_next(s);
  if (t != TOK_SYMBOL) {
    front_give_back(t);  // an anonymous struct's body is a plain block
    return;
  }
  strlimcpy(s.c.name, tok_token, TOK_MAX);
  if (!head_name(s, true))
    return;  // the tag was a symbol
  s.c.pending_def = class_def(s, TAG_STRUCT);
  s.c.pending = true;
}

// "template" '<' ... '>' -- the words of the header are symbols, traced at
// their angle-bracket depth.
void template_head(cpp_state& s) {
  int depth = 0;
  for (;;) {
    int t = front_next(s.f, tok_punct("<>"));
    if (t == TOK_EOF) {
      warn("Warning: templete <...> isn't closed. [+%d %s].\n", tok_lineno, tok_path);
      return;
    }
    if (t == '<') {
      ++depth;
    } else if (t == '>') {
      if (--depth == 0)
        return;
    } else if (t == TOK_SYMBOL && (s.f.target == SCAN_SYMS || s.f.target == SCAN_ALL)) {
      tag_use(depth, tok_token, tok_lineno, tok_line, 0);
    }
  }
}

// "operator" ... up to ';' or the body's '{' -- never a definition.
void operator_head(cpp_state& s) {
  for (;;) {
    int t = front_next(s.f, tok_punct(";{"));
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
    if (t == TOK_SYMBOL)
      front_sym(s.f);
  }
}

// --modern: "operator" and its symbol, joined without blanks ("operator+",
// "operator()", "operator[]", "operatornew", "operatorbool"), then the
// parameter list: a candidate like any name. No '(' before the head ends:
// nothing ("using Base::operator=;"), the ending token given back.
void operator_name(cpp_state& s) {
  char name[TOK_MAX] = "operator";
  size_t n = std::strlen(name);
  bool any = false;
  auto append = [&](const char* text) {
    const size_t len = std::strlen(text);
    if (n + len < TOK_MAX) {
      std::memcpy(name + n, text, len + 1);
      n += len;
    }
    any = true;
  };
  for (;;) {
    const int t = front_next(s.f, TOK_PUNCT_ALL);
    if (t == '(') {
      if (any || tok_peek_char(0) != ')') {
        tok_pushback();  // the parameter list
        break;
      }
      front_next(s.f, TOK_PUNCT_ALL);  // operator() -- its ')'
      append("()");
    } else if (t == '\n' && !s.f.in_macro) {
      // the head goes on on the next line
    } else if (t == TOK_SYMBOL || (t >= TOK_FIRST_RESERVED && t < PP_FIRST_DIRECTIVE)) {
      append(tok_token);
    } else if (t > 0 && t < TOK_FIRST_RESERVED && t != ';' && t != '{' && t != '}' && t != '\n' &&
               t != '#') {
      const char text[2] = {static_cast<char>(t), '\0'};
      append(text);
    } else {
      if (t != TOK_EOF)
        tok_pushback();
      return;
    }
  }
  if (any)
    named_before_paren(s, name);
}

void step(cpp_state& s, int t) {
  const bool tilde = s.after_tilde;
  s.after_tilde = false;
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
    on_word(s, tilde);
    break;
  case '~':
    s.after_tilde = opt_modern != 0;
    break;
  case CXXKW_STRUCT:
    if (opt_modern) {
      struct_head(s);
    } else {
      front_step(s.f, t);
    }
    break;
  case CXXKW_NAMESPACE:
    if (opt_modern && !s.f.in_macro)
      front_namespace_head(s.f);
    break;
  case CXXKW_CLASS:
    class_head(s);
    break;
  case CXXKW_TEMPLATE:
    // --modern: only "template <" opens a header; "x.template f<T>()" and a
    // C variable named template (in a file sent here for that word) do not.
    if (!opt_modern || tok_peek_char(0) == '<')
      template_head(s);
    break;
  case CXXKW_OPERATOR:
    if (opt_modern) {
      operator_name(s);
    } else {
      operator_head(s);
    }
    break;
  case CXXKW_NEW:
    // new T -- T is a use, whatever follows
    if (int u = cpp_next(s); u == TOK_SYMBOL) {
      front_ref_check(s.f, tok_token, front_call_flag());
    } else {
      front_give_back(u);
    }
    break;
  case CXXKW_EXTERN:
    // extern "C" { ... } holds definitions as the level outside does.
    if (opt_modern && front_linkage_block(s.f))
      break;
    // A local extern declaration inside a function body names no reference.
    {
      const char* own_class;
      front_local_extern(s.f, body_level(s, &own_class));
    }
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
  tag_file_begin();
  decl_begin(s.f, s.f.target == SCAN_ALL && opt_modern);

  for (int t; (t = cpp_next(s)) != TOK_EOF;) step(s, t);
  decl_end(s.f);
  front_end_of_file(s.f);
}
