// The front end of the C-family parsers (C and yacc, C++, Java): one per-file
// state record, passed to every step, and the steps whose rules are the same
// in each language -- braces with -b and -e, the end of a macro line,
// #define, the directive lines, the word rules, the end-of-file warnings.
// Where the languages differ, front_lang says how. What only one language
// has stays in its parser's file.
#pragma once

#include "common/textbuf.h"
#include "scanner/class_stack.h"
#include "scanner/cond_track.h"
#include "scanner/def_lookup.h"
#include "scanner/options.h"
#include "scanner/reserved.h"
#include "scanner/tag.h"
#include "scanner/tok.h"

enum front_language { FRONT_C, FRONT_CPP, FRONT_JAVA };

// What the shared steps need to know of a language.
struct front_lang {
  front_language language;  // chooses the texts that differ between languages
  tok_lookup words;         // the language's reserved words
  tok_punct punct;          // the punctuation its main loop reads
  int kw_struct;            // "struct", "union", "enum", "typedef"; 0 where the
  int kw_union;             // language has none (Java)
  int kw_enum;
  int kw_typedef;
};

inline constexpr front_lang kFrontC = {FRONT_C,   c_reserved, tok_punct("{}=;"), CKW_STRUCT,
                                       CKW_UNION, CKW_ENUM,   CKW_TYPEDEF};
inline constexpr front_lang kFrontCpp = {FRONT_CPP,    cpp_reserved, tok_punct("{}=;~"),
                                         CXXKW_STRUCT, CXXKW_UNION,  CXXKW_ENUM,
                                         CXXKW_TYPEDEF};
inline constexpr front_lang kFrontJava = {FRONT_JAVA, java_reserved, tok_punct("{}=;"), 0, 0, 0, 0};

inline constexpr int FRONT_TRANSPARENT_MAX = 100;  // deeper blocks count as plain levels

// The state of one parser run over one file. A parser makes one, names its
// language and target, and passes it to every step; nothing of it outlives
// the file.
struct front_state {
  const front_lang* lang = nullptr;
  int target = SCAN_DEFS;           // SCAN_DEFS, SCAN_REFS or SCAN_SYMS
  int level = 0;                    // brace level: 0 outside all braces; cond_track resets it
  cond_state cond = {};             // the open conditionals
  bool in_macro = false;            // from a #define to the end of its line
  int macro_level = -1;             // the level at that #define
  char saved_name[TOK_MAX] = {};    // a candidate under the definition check
  int saved_line = 0;               // its line number
  textbuf_ptr line_copy = nullptr;  // its line image, kept across the check's read-ahead
  int copied_line = 0;              // the line line_copy holds; 0 before the first copy
  // --modern: the open namespace and linkage (extern "C") blocks, each by the
  // level just inside its '{', outermost first. Their braces count as levels,
  // so that the conditional tracking sets them back like any other, but
  // what stands directly inside one is read as at the level outside. An
  // entry above the current level is idle (a branch set the level back) and
  // counts again when a later #endif restores the level; a '}' below it or a
  // new block at its level drops it. Without --modern the list stays empty.
  int transparent[FRONT_TRANSPARENT_MAX] = {};
  int transparent_count = 0;
};

// The level at which definitions stand outside any class body: the level just
// inside the innermost live namespace or linkage block, else 0.
inline int front_def_base(const front_state& f) {
  for (int i = f.transparent_count; i-- > 0;) {
    if (f.transparent[i] <= f.level)
      return f.transparent[i];
  }
  return 0;
}

// The small steps below run for most tokens and are inline; what they call
// out of line is the rarer work.

// A name on the current line: traced at the current level, then a tag line.
inline void front_report(const front_state& f, const char* name) {
  report_tag(f.level, name, tok_lineno, tok_line ? tok_line : "");
}

// For -r, a name the definitions database holds is reported.
inline void front_ref_check(const front_state& f, const char* name) {
  if (f.target == SCAN_REFS && def_lookup(name))
    front_report(f, name);
}

// The one token read after "class", "struct", "new" or "##" is dropped when
// it is no name, but a brace or a line end is pushed back (true): losing one
// would leave every later level one off, or stretch a #define line over the
// next.
inline bool front_give_back(int t) {
  if (t != '{' && t != '}' && t != '\n')
    return false;
  tok_pushback();
  return true;
}

// word, next non-blank character not '(': a use of a name.
inline void front_plain_word(const front_state& f) {
  if (!opt_define) {
    if (f.target == SCAN_SYMS)
      front_report(f, tok_token);
  } else if (f.target == SCAN_REFS) {
    front_ref_check(f, tok_token);
  } else if (f.target == SCAN_SYMS && !def_lookup(tok_token)) {
    front_report(f, tok_token);
  }
}

// word '(' at the level of the innermost body that holds definitions, outside
// an assignment and a macro: a candidate unless it is a not-function word;
// see front_word_before_paren.
void front_candidate(front_state& f, int body_level, const char* own_class);
// The same for a candidate whose name is not the word just read ("~X",
// "operator+"): `name` is copied before the check reads on.
void front_candidate_named(front_state& f, int body_level, const char* own_class, const char* name);

// word '(' ...: a call, or at `body_level` (0, or the innermost class body's
// level) a candidate that the definition check decides. A candidate named
// `own_class` is a constructor or destructor, never a definition.
inline void front_word_before_paren(front_state& f, int body_level, bool in_assign,
                                    const char* own_class) {
  if (f.level > body_level || in_assign || f.in_macro) {
    front_ref_check(f, tok_token);  // a call
    return;
  }
  front_candidate(f, body_level, own_class);
}

// -b with a '{' at column 0, -e with a '}' at column 0 (C and C++).
void front_force_level(front_state& f, int level);
// A '}' too many: repaired, with the warning.
void front_missing_left_brace(front_state& f);

// '{' and '}'. With -b a '{' at column 0 forces level 1, with -e a '}' at
// column 0 forces level 0 (C and C++); a '}' too many is repaired.
// With --modern the forced levels are counted from the innermost namespace or
// linkage block: -b gives the level just inside a body of it, -e its own.
inline void front_open_brace(front_state& f) {
  debug_trace(f.level, "{");
  const int base = f.transparent_count != 0 ? front_def_base(f) : 0;
  ++f.level;
  if (opt_begin_block && f.lang->language != FRONT_JAVA && tok_at_column0())
    front_force_level(f, base + 1);
}

// '}' of a namespace or linkage block: drops its entry (and any idle one above
// it). True when the brace closed such a block.
bool front_close_transparent(front_state& f);

inline void front_close_brace(front_state& f) {
  if (--f.level < 0)
    front_missing_left_brace(f);
  // A namespace's own '}' is never forced: the level it leaves is right.
  const bool closed_block = f.transparent_count != 0 && front_close_transparent(f);
  if (opt_end_block && f.lang->language != FRONT_JAVA && !closed_block && tok_at_column0())
    front_force_level(f, front_def_base(f));
  debug_trace(f.level, "}");
}

// '{' of a namespace or linkage block (--modern): counted like any brace,
// never forced by -b, and remembered so that its inside holds definitions.
void front_open_transparent(front_state& f);

// --modern: after "namespace": its name (a::b, inline parts, attributes) up
// to the '{' that opens the block (true). Anything else there -- "using
// namespace x;", an alias -- is given back to the main loop (false).
bool front_namespace_head(front_state& f);

// --modern: after "extern" followed by a string, reads on to what follows
// the string; true when that is '{' (a linkage block, opened), else the
// token is given back. Never inside a #define line.
bool front_linkage_block(front_state& f);

// The class bodies of C++ and Java: the head waiting for its body and the
// bodies open. The stack points into itself, so the record stays put.
struct front_classes {
  class_stack stack = {};
  char name[TOK_MAX] = {};   // the word after the last "class" (or "interface")
  bool pending = false;      // a head was read whose body '{' has not come yet
  bool after_throw = false;  // "throw" (C++) or "throws" (Java) since the last ';' or '{'
};

// '{' that may open the pending class body; '}' that may close the innermost
// one (one at most, even when a forced level fell by more).
inline void front_class_open_brace(front_state& f, front_classes& c) {
  front_open_brace(f);
  if (c.pending)
    class_stack_push(&c.stack, c.name, f.level);
  c.pending = false;
  c.after_throw = false;
}

inline void front_class_close_brace(front_state& f, front_classes& c) {
  front_close_brace(f);
  if (f.level < class_stack_innermost(&c.stack).level)
    class_stack_pop(&c.stack);
}

// A statement keyword outside any function and macro.
void front_out_of_function(const front_state& f);

// "extern" inside a body deeper than `body_level`: for -r the declaration up
// to its ';' is read and reported nowhere.
void front_local_extern(const front_state& f, int body_level);

// The end of a #define line: a macro body that left the braces unbalanced is
// repaired, with or without the warning.
void front_end_macro_line(front_state& f);

// #define, the directive lines, "##", "struct" and "typedef": true when `t`
// is one of them (and has been handled).
bool front_directive_or_head(front_state& f, int t);

// The tokens every C-family main loop treats alike: a line end, #define, the
// directive lines, "##", "struct" and "typedef". False for any other token,
// which the parser's own step handles. Inline: most tokens pass here.
inline bool front_step(front_state& f, int t) {
  if (t == '\n') {
    if (f.in_macro)
      front_end_macro_line(f);
    return true;
  }
  if (t < TOK_FIRST_RESERVED)
    return false;
  return (t >= PP_FIRST_DIRECTIVE || t == f.lang->kw_struct || t == f.lang->kw_typedef) &&
         front_directive_or_head(f, t);
}

// End of input: the warnings for open braces and open conditionals.
void front_end_of_file(const front_state& f);
