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

struct cpp_state;

// The rules that --modern changes, chosen once per file (kClassicRules or
// kModernRules): the steps never ask for the option.
struct cpp_rules {
  void (*class_head)(cpp_state& s, char kind);  // after "class"; "enum class" has TAG_ENUM
  void (*struct_head)(cpp_state& s);            // after "struct"
  void (*namespace_head)(cpp_state& s);         // after "namespace"
  void (*template_head)(cpp_state& s);          // after "template"
  void (*operator_head)(cpp_state& s);          // after "operator"
  bool (*linkage_block)(cpp_state& s);          // after "extern": true when it opened a block
  bool destructors;                             // '~' word '(' is a candidate named "~word"
};

// State of one parse_cpp call.
struct cpp_state {
  front_state f;
  front_classes c;
  const cpp_rules* rules = nullptr;
  bool in_assign = false;    // '=' seen since the last ';'
  bool after_tilde = false;  // the token before was '~' (rules->destructors)
  bool after_enum = false;   // the token before was "enum": "enum class E" heads an enum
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
// After '~' (rules->destructors) the candidate is the destructor "~word".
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

// ---- --modern: the head of a class or struct ----

// A class or struct head as head_read found it. Its words that are neither
// (a third one before the name) are dropped.
struct cpp_head {
  // With a body the last word before it ("class API Name {"); without, the
  // first word (a struct's tag); "" when the head has no word.
  char name[TOK_MAX] = "";
  // The word before the name: an export macro ("class API Name {"). Without
  // a body, a second word that the main loop does not get back.
  char export_word[TOK_MAX] = "";
  bool has_body = false;  // a '{' or a base list's ':' follows: the head is a definition
};

// Words, attributes and groups a head may hold before the reader gives up:
// "class DECL_EXPORT __attribute__((deprecated)) Name final :" has six.
constexpr int kHeadPartsMax = 8;
// Words of a head: its export word and its name.
constexpr int kHeadWordsMax = 2;

// A word that takes a parenthesised attribute and is never a name.
bool is_attribute_word(int t) {
  return t == CXXKW___ATTRIBUTE__ ||
         (t == TOK_SYMBOL &&
          (std::strcmp(tok_token, "alignas") == 0 || std::strcmp(tok_token, "__declspec") == 0));
}

// A balanced group opened by the peeked `open`: "<...>", "(...)", "[[...]]".
// True when it closed; a brace or ';' inside it ends the head and goes back
// to the main loop (false).
bool skip_group(cpp_state& s, int open) {
  static constexpr tok_punct kAngles("<>{};"), kParens("(){};"), kBrackets("[]{};");
  const tok_punct& set = open == '<' ? kAngles : open == '(' ? kParens : kBrackets;
  const int close = open == '<' ? '>' : open == '(' ? ')' : ']';
  int depth = 0;
  for (;;) {
    const int t = front_next(s.f, set);
    if (t == TOK_EOF)
      return false;
    if (t == open) {
      ++depth;
    } else if (t == close) {
      if (--depth == 0)
        return true;
    } else if (t == '{' || t == '}' || t == ';') {
      tok_pushback();
      return false;
    }
  }
}

// The words of a head as read so far.
struct head_words {
  char first[TOK_MAX] = "";
  char before_last[TOK_MAX] = "";
  char last[TOK_MAX] = "";
  int count = 0;

  void add(const char* word) {
    if (count > 0)
      std::memcpy(before_last, last, sizeof last);
    strlimcpy(last, word, TOK_MAX);
    if (count++ == 0)
      std::memcpy(first, last, sizeof first);
  }
};

// What a head without a body gives back to the main loop: the last token it
// read, unless that was the head's first word or a group's.
enum class head_back { nothing, kept_word, token };

// A head ends without a body: the token to give back goes back, and when it
// was a word kept in `w` (kept_word) it is neither the name nor the export word.
void head_without_body(const head_words& w, head_back back, cpp_head* h) {
  if (back != head_back::nothing)
    tok_pushback();
  strlimcpy(h->name, w.first, TOK_MAX);
  const bool last_back = back == head_back::kept_word;
  if ((last_back ? w.count - 1 : w.count) >= 2)
    strlimcpy(h->export_word, last_back ? w.before_last : w.last, TOK_MAX);
}

// After "class" or "struct": reads the head up to its body's '{' or base
// list's ':' (left for the main loop) or up to what shows it has none.
// Neither "final", template arguments nor an attribute -- "alignas(8)",
// "__attribute__((packed))", "__declspec(x)", "[[nodiscard]]", or a macro's
// "(...)" after the first word -- is part of the name. A '(' after a second
// word opens a parameter list: "struct S f(void) {" is a function; a third
// word (prose, a variable after an export word) ends the head too.
cpp_head head_read(cpp_state& s) {
  cpp_head h;
  head_words w;
  head_back back = head_back::nothing;
  bool after_attribute = false;
  for (int part = 0; part < kHeadPartsMax; ++part) {
    const int c = tok_peek_char(0);
    if ((c == '{' || c == ':') && w.count != 0) {
      strlimcpy(h.name, w.last, TOK_MAX);
      strlimcpy(h.export_word, w.before_last, TOK_MAX);
      h.has_body = true;
      return h;
    }
    // "[[...]]" stands before the name; a '[' after a word is a declarator's.
    if (c == '<' || (c == '[' && w.count == 0) || (c == '(' && (after_attribute || w.count <= 1))) {
      back = head_back::nothing;
      after_attribute = false;
      if (!skip_group(s, c))
        break;
      continue;
    }
    if (c != '_' && !std::isalpha(c))
      break;
    const int t = cpp_next(s);
    // The first word is the head's own: never given back, whatever follows.
    back = w.count == 0 ? head_back::nothing : head_back::token;
    after_attribute = is_attribute_word(t);
    if (after_attribute || (t == TOK_SYMBOL && std::strcmp(tok_token, "final") == 0))
      continue;
    if (t != TOK_SYMBOL || w.count == kHeadWordsMax)
      break;
    if (w.count != 0)
      back = head_back::kept_word;
    w.add(tok_token);
  }
  head_without_body(w, back, &h);
  return h;
}

// The name of a class or struct head, a definition for the definitions scan
// and the index; its number (-1 when not reported), whose body opens with the
// class's.
int class_def(cpp_state& s, char kind) {
  return front_defs(s.f) ? front_def(s.f, s.c.name, kind, TAG_CLASSIC) : -1;
}

// For -s and the index: a word of a head that is no name.
void head_use(const cpp_state& s, const char* word) {
  if (word[0] != '\0' && (s.f.target == SCAN_SYMS || s.f.target == SCAN_ALL))
    front_use(s.f, word, 0);
}

// "class" name ... -- the name is a definition; its body opens at the next
// '{'. "class A;" declares only; anything else, "class A *p;" included,
// waits for a body.
void classic_class_head(cpp_state& s, char kind) {
  debug_trace(s.f.level, "class");
  const int t = cpp_next(s);
  if (t != TOK_SYMBOL) {
    front_give_back(t);  // an anonymous class body is a plain block
    return;
  }
  strlimcpy(s.c.name, tok_token, TOK_MAX);
  const int id = class_def(s, kind);
  if (tok_peek_char(0) != ';') {
    s.c.pending = true;
    s.c.pending_def = id;
  }
}

// --modern: a class or struct head (head_read). With a body its name is a
// definition and opens a class entry; the export word is a use. Without, it
// opens nothing and names nothing, but a struct's tag is a use, as in C.
void modern_head(cpp_state& s, char kind, bool tag_is_use) {
  const cpp_head h = head_read(s);
  if (!h.has_body) {
    if (tag_is_use)
      head_use(s, h.name);
    head_use(s, h.export_word);
    return;
  }
  head_use(s, h.export_word);
  strlimcpy(s.c.name, h.name, TOK_MAX);
  s.c.pending_def = class_def(s, kind);
  s.c.pending = true;
}

void modern_class_head(cpp_state& s, char kind) {
  debug_trace(s.f.level, "class");
  modern_head(s, kind, false);
}

// "struct" without --modern is C's: a tag, a symbol for -s.
void classic_struct_head(cpp_state& s) { front_step(s.f, CXXKW_STRUCT); }

// --modern: "struct" with a body opens a class entry as "class" does.
void modern_struct_head(cpp_state& s) { modern_head(s, TAG_STRUCT, true); }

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

// --modern: only "template <" opens a header; "x.template f<T>()" and a C
// variable named template (in a file sent here for that word) do not.
void modern_template_head(cpp_state& s) {
  if (tok_peek_char(0) == '<')
    template_head(s);
}

// --modern: "namespace" name '{' is a block whose inside holds definitions
// as the level outside does; never on a #define line.
void modern_namespace_head(cpp_state& s) {
  if (!s.f.in_macro)
    front_namespace_head(s.f);
}

void classic_namespace_head(cpp_state&) {}  // a word like any other

bool classic_linkage_block(cpp_state&) { return false; }

// --modern: extern "C" { ... } holds definitions as the level outside does.
bool modern_linkage_block(cpp_state& s) { return front_linkage_block(s.f); }

constexpr cpp_rules kClassicRules = {classic_class_head,
                                     classic_struct_head,
                                     classic_namespace_head,
                                     template_head,
                                     operator_head,
                                     classic_linkage_block,
                                     false};
constexpr cpp_rules kModernRules = {modern_class_head,
                                    modern_struct_head,
                                    modern_namespace_head,
                                    modern_template_head,
                                    operator_name,
                                    modern_linkage_block,
                                    true};

// The keywords of statements, which have no place outside a function.
bool is_statement_keyword(int t) {
  switch (t) {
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
    return true;
  default:
    return false;
  }
}

// new T -- T is a use, whatever follows.
void new_expression(cpp_state& s) {
  if (int u = cpp_next(s); u == TOK_SYMBOL) {
    front_ref_check(s.f, tok_token, front_call_flag());
  } else {
    front_give_back(u);
  }
}

// "extern": a linkage block (by the rules), else maybe a local extern
// declaration inside a function body, which names no reference.
void extern_word(cpp_state& s) {
  if (s.rules->linkage_block(s))
    return;
  const char* own_class;
  front_local_extern(s.f, body_level(s, &own_class));
}

// A keyword, directive or line end: `after_enum` when "enum" came just before.
void keyword_step(cpp_state& s, int t, bool after_enum) {
  const cpp_rules& r = *s.rules;
  switch (t) {
  case CXXKW_ENUM:
    s.after_enum = true;
    front_step(s.f, t);
    break;
  case CXXKW_STRUCT:
    r.struct_head(s);
    break;
  case CXXKW_NAMESPACE:
    r.namespace_head(s);
    break;
  case CXXKW_CLASS:
    r.class_head(s, after_enum ? TAG_ENUM : TAG_CLASS);
    break;
  case CXXKW_TEMPLATE:
    r.template_head(s);
    break;
  case CXXKW_OPERATOR:
    r.operator_head(s);
    break;
  case CXXKW_NEW:
    new_expression(s);
    break;
  case CXXKW_EXTERN:
    extern_word(s);
    break;
  case CXXKW_THROW:
    s.c.after_throw = true;
    front_out_of_function(s.f);
    break;
  default:
    if (is_statement_keyword(t)) {
      front_out_of_function(s.f);
    } else {
      // Line ends, directives, "##", typedef; "::", using, union, type and
      // access words change nothing.
      front_step(s.f, t);
    }
    break;
  }
}

void step(cpp_state& s, int t) {
  const bool tilde = s.after_tilde, after_enum = s.after_enum;
  s.after_tilde = s.after_enum = false;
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
    s.after_tilde = s.rules->destructors;
    break;
  default:
    keyword_step(s, t, after_enum);
    break;
  }
}

}  // namespace

void parse_cpp() {
  cpp_state s{.f = {.lang = &kFrontCpp, .target = scan_target()},
              .c = {},
              .rules = opt_modern ? &kModernRules : &kClassicRules};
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
