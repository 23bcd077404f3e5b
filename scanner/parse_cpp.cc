// The C++ parser: one pass over the tokens, no grammar. It counts braces in
// cpp_level, keeps the open class bodies on a class_stack, and takes a word
// followed by '(' for a function definition only at the level of the innermost
// class body (file level when none is open) and only when the definition
// check finds a body after the parameter list.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/str.h"
#include "common/textbuf.h"
#include "scanner/c_family.h"
#include "scanner/class_stack.h"
#include "scanner/cond_track.h"
#include "scanner/def_lookup.h"
#include "scanner/options.h"
#include "scanner/parsers.h"
#include "scanner/reserved.h"
#include "scanner/tag.h"
#include "scanner/tok.h"

// The C++ parser's brace level: 0 at file level. Written by parse_cpp, by the
// C++ cond_track instance at #else/#elif/#endif and by the typedef scan, which
// counts a typedef's braces and parentheses on it.
int cpp_level = 0;

// The C++ conditional-tracking instance; parse_cpp zeroes its depth per file.
cond_state cpp_cond = {0, {}, &cpp_level, cpp_reserved, "#if pifstack over flow. [%s]"};

namespace {

constexpr c_family kCppFamily = {cpp_reserved, &cpp_level,   &cpp_cond,
                                 CXXKW_ENUM,   CXXKW_STRUCT, CXXKW_UNION};

}  // namespace

// The shared C-family scans with the C++ words, level and tracking instance.
int cpp_is_definition(int target) { return family_is_definition(kCppFamily, target); }
void cpp_typedef_scan(int target) { family_typedef_scan(kCppFamily, target); }

namespace {

constexpr const char* kMain = "{}=;~";  // what the main loop wants to see

// State of one parse_cpp call. The class stack points into itself, so the
// struct stays where parse_cpp put it.
struct cpp_state {
  int target;
  class_stack stack;
  char class_name[TOK_MAX];
  bool class_pending;  // a class head whose body '{' has not come yet
  bool in_assign;      // '=' seen since the last ';'
  bool in_macro;       // the current line is a #define line
  bool after_throw;    // "throw" seen since the last ';' or '{'
  int macro_level;     // cpp_level at the #define
  char saved_name[TOK_MAX];
  int saved_line;
  textbuf* line_copy;  // the candidate's line image, kept across the check's read-ahead
  int copied_line;     // the line number line_copy holds; 0 before the first copy
};

[[gnu::format(printf, 1, 2)]] void warn(const char* fmt, ...) {
  if (!opt_warning)
    return;
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
}

// The word just read, with the line it stands on.
void report_current(int level, const char* name) { report_tag(level, name, tok_lineno, tok_line); }

void ref_check(const cpp_state& s, const char* name) {
  if (s.target == SCAN_REFS && def_lookup(name))
    report_current(cpp_level, name);
}

// The one token read after "class", "struct", "new" or "##" is dropped when
// it is no name, but a brace or a line end is handed back: losing one would
// leave every later level one off, or stretch a #define line over the next.
bool give_back_structure(int t) {
  if (t != '{' && t != '}' && t != '\n')
    return false;
  tok_pushback();
  return true;
}

void out_of_function(const cpp_state& s) {
  if (!s.in_macro && cpp_level == 0) {
    warn("Warning: Out of function. %8s [+%d %s]\n", tok_token, tok_lineno, tok_path);
  }
}

// Reads to the end of the current line, consuming its '\n'.
void skip_line(const cpp_state& s, bool report_words) {
  for (int t; (t = tok_next(kMain, cpp_reserved)) != TOK_EOF && t != '\n';) {
    if (report_words && t == TOK_SYMBOL && std::strcmp(tok_token, "defined") != 0 &&
        s.target == SCAN_SYMS) {
      report_current(cpp_level, tok_token);
    }
  }
}

// word -- anything but '(' next: a use; '(' next: a call or a candidate.
void on_word(cpp_state& s) {
  if (s.class_pending || s.after_throw) {
    ref_check(s, tok_token);  // a base class, or what a function may throw
    return;
  }
  if (tok_peek_char(0) != '(') {
    if (!opt_define) {
      if (s.target == SCAN_SYMS)
        report_current(cpp_level, tok_token);
    } else if (s.target == SCAN_REFS) {
      ref_check(s, tok_token);
    } else if (s.target == SCAN_SYMS && !def_lookup(tok_token)) {
      report_current(cpp_level, tok_token);
    }
    return;
  }
  const class_entry& inner = class_stack_innermost(&s.stack);
  if (notfunction_lookup(tok_token) || cpp_level > inner.level || s.in_assign || s.in_macro) {
    ref_check(s, tok_token);
    return;
  }
  if (cpp_level < inner.level)
    return;  // between bodies after a forced level

  // name '(' ... at the class body's own level: a candidate. The check reads
  // on past this line, so the name and its line are copied first.
  strlimcpy(s.saved_name, tok_token, TOK_MAX);
  s.saved_line = tok_lineno;
  const char* image = copy_line_once(s.line_copy, &s.copied_line);
  int is_def = cpp_is_definition(s.target);
  // The check never pops the class stack: the innermost entry is still the
  // body the candidate stands in.
  const char* class_name = class_stack_innermost(&s.stack).name;
  bool report = false;
  if (is_def) {
    // A constructor or destructor inside its own class is not a definition.
    report = s.target == SCAN_DEFS && std::strcmp(s.saved_name, class_name) != 0;
  } else {
    report = s.target == SCAN_REFS && def_lookup(s.saved_name);
  }
  if (report)
    report_tag(cpp_level, s.saved_name, s.saved_line, image);
}

void open_brace(cpp_state& s) {
  debug_trace(cpp_level, "{");
  ++cpp_level;
  if (opt_begin_block && tok_at_column0()) {
    if (cpp_level != 1) {
      warn("Warning: forced level 1 block start by '{' at column 0 [+%d %s].\n", tok_lineno,
           tok_path);
    }
    cpp_level = 1;
  }
  if (s.class_pending)
    class_stack_push(&s.stack, s.class_name, cpp_level);
  s.class_pending = false;
  s.after_throw = false;
}

void close_brace(cpp_state& s) {
  if (--cpp_level < 0) {
    warn("Warning: missing left '{' [+%d %s].\n", tok_lineno, tok_path);
    cpp_level = 0;  // a '}' too many: repair and go on
  }
  if (opt_end_block && tok_at_column0()) {
    if (cpp_level != 0) {
      warn("Warning: forced level 0 block end by '}' at column 0 [+%d %s].\n", tok_lineno,
           tok_path);
    }
    cpp_level = 0;
  }
  // One entry at most, even when a forced level fell by more than one.
  if (cpp_level < class_stack_innermost(&s.stack).level)
    class_stack_pop(&s.stack);
  debug_trace(cpp_level, "}");
}

// "class" name ... -- the name is a definition; its body opens at the next '{'.
void class_head(cpp_state& s) {
  debug_trace(cpp_level, "class");
  int t = tok_next(kMain, cpp_reserved);
  if (t != TOK_SYMBOL) {
    give_back_structure(t);  // an anonymous class body is a plain block
    return;
  }
  strlimcpy(s.class_name, tok_token, TOK_MAX);
  if (s.target == SCAN_DEFS)
    report_current(cpp_level, s.class_name);
  // "class A;" declares only. Anything else, "class A *p;" included, waits
  // for a body.
  if (tok_peek_char(0) != ';')
    s.class_pending = true;
}

// "struct" tag -- reported for -s; opens no class entry.
void struct_head(const cpp_state& s) {
  int t = tok_next(kMain, cpp_reserved);
  if (give_back_structure(t))
    return;
  if (t == TOK_SYMBOL && s.target == SCAN_SYMS) {
    report_current(cpp_level, tok_token);
  }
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
    } else if (t == TOK_SYMBOL && s.target == SCAN_SYMS) {
      report_current(depth, tok_token);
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
    if (t == TOK_SYMBOL && s.target == SCAN_SYMS)
      report_current(cpp_level, tok_token);
  }
}

// "#define" name ['(' params ')'] body -- the body is left to the main loop,
// which ends the macro at the line end.
void macro_define(cpp_state& s) {
  s.macro_level = cpp_level;
  s.in_macro = true;
  if (tok_next(kMain, cpp_reserved) != TOK_SYMBOL) {
    tok_pushback();
    return;
  }
  if (tok_peek_char(1) == '(') {
    if (s.target == SCAN_DEFS)
      report_current(cpp_level, tok_token);
    for (;;) {
      int t = tok_next("()", cpp_reserved);
      if (t == TOK_EOF || t == ')')
        break;
      if (t == '\n') {
        tok_pushback();  // the main loop must see it to end the macro
        break;
      }
      if (t == TOK_SYMBOL && s.target == SCAN_SYMS)
        report_current(cpp_level, tok_token);
    }
  } else if (!opt_define) {
    if (s.target == SCAN_SYMS)
      report_current(cpp_level, tok_token);
  } else if (s.target == SCAN_DEFS) {
    report_current(cpp_level, tok_token);
  }
}

void end_of_line(cpp_state& s) {
  if (s.in_macro && cpp_level != s.macro_level) {
    warn("Warning: different level before and after #define macro. reseted. [+%d %s].\n",
         tok_lineno, tok_path);
    cpp_level = s.macro_level;  // restored with or without the warning
  }
  s.in_macro = false;
}

void end_of_file() {
  if (cpp_level != 0) {
    warn("Warning: {} block unmatched. (last at level %d.)[+%d %s]\n", cpp_level, tok_lineno,
         tok_path);
  }
  if (cpp_cond.depth != 0) {
    warn("Warning: #if block unmatched. (last at level %d.)[+%d %s]\n", cpp_cond.depth, tok_lineno,
         tok_path);
  }
}

void step(cpp_state& s, int t) {
  switch (t) {
  case '\n':
    end_of_line(s);
    break;
  case ';':
    s.in_assign = false;
    s.after_throw = false;
    break;
  case '=':
    s.in_assign = true;
    break;
  case '{':
    open_brace(s);
    break;
  case '}':
    close_brace(s);
    break;
  case TOK_SYMBOL:
    on_word(s);
    break;
  case CXXKW_CLASS:
    class_head(s);
    break;
  case CXXKW_STRUCT:
    struct_head(s);
    break;
  case CXXKW_TEMPLATE:
    template_head(s);
    break;
  case CXXKW_OPERATOR:
    operator_head(s);
    break;
  case CXXKW_NEW:
    // new T -- T is a use, whatever follows
    if (int u = tok_next(kMain, cpp_reserved); u == TOK_SYMBOL) {
      ref_check(s, tok_token);
    } else {
      give_back_structure(u);
    }
    break;
  case CXXKW_EXTERN:
    // A local extern declaration inside a function body names no reference.
    if (cpp_level > class_stack_innermost(&s.stack).level && s.target == SCAN_REFS) {
      for (int u; (u = tok_next(";", cpp_reserved)) != TOK_EOF && u != ';';) {
      }
    }
    break;
  case CXXKW_TYPEDEF:
    if (opt_typedef)
      cpp_typedef_scan(s.target);
    break;
  case CXXKW_THROW:
    s.after_throw = true;
    out_of_function(s);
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
    out_of_function(s);
    break;
  case PP_DEFINE:
    macro_define(s);
    break;
  case PP_IF:
  case PP_IFDEF:
  case PP_IFNDEF:
  case PP_ELIF:
  case PP_ELSE:
  case PP_ENDIF:
  case PP_UNDEF:
    cond_track(&cpp_cond, t);
    skip_line(s, true);
    break;
  case PP_INCLUDE:
  case PP_PRAGMA:
  case PP_ERROR:
  case PP_LINE:
  case PP_WARNING:
  case PP_IDENT:
    skip_line(s, false);
    break;
  case PP_PASTE:
    give_back_structure(tok_next(kMain, cpp_reserved));  // the word pasted on
    break;
  default:
    break;  // "::", namespace, using, enum, union, type and access words
  }
}

}  // namespace

void parse_cpp() {
  textbuf_ptr line_copy(textbuf_open(0));
  cpp_state s{};
  s.line_copy = line_copy.get();
  class_stack_reset(&s.stack);
  cpp_cond.depth = 0;
  cpp_level = 0;
  s.macro_level = -1;
  s.target = scan_target();
  tok_sharp_mode = true;
  tok_newline_mode = true;
  tok_scope_mode = true;

  for (int t; (t = tok_next(kMain, cpp_reserved)) != TOK_EOF;) step(s, t);
  line_copy.reset();
  end_of_file();
}
