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
#include "scanner/decl.h"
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
  int target = SCAN_DEFS;           // SCAN_DEFS, SCAN_REFS, SCAN_SYMS or SCAN_ALL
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
  // A definition reported whose body opens at the next '{' (a function's, a
  // struct's), -1 when none; whether that body holds uses (a function's).
  int body_pending = -1;
  bool body_pending_uses = false;
  bool macro_line = false;  // a #define line is open in the open bodies (scanner/tag.h)
  int check_end = 0;        // the token that decided the last definition check
  decl_state decl = {};     // the index's watch over declarations (scanner/decl.h)
};

// The next token, as tok_next with the language's words. While the index's
// watch is on, every token read passes it first: the reader then delivers all
// punctuation, and what `interested` does not hold is dropped here, as the
// reader would drop it.
int front_next_watched(front_state& f, const tok_punct& interested);
inline int front_next(front_state& f, const tok_punct& interested) {
  if (!f.decl.on)
    return tok_next(interested, f.lang->words);
  return front_next_watched(f, interested);
}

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

inline const char* front_image() { return tok_line ? tok_line : ""; }

// The scan target wants definitions: the definitions scan or the index's.
inline bool front_defs(const front_state& f) {
  return f.target == SCAN_DEFS || f.target == SCAN_ALL;
}

// TAG_CALL when the next non-blank character, maybe on a later line, is '('.
inline unsigned front_call_flag() { return tok_peek_char(0) == '(' ? TAG_CALL : 0; }

// A use of `name`, on the current line.
inline void front_use(const front_state& f, const char* name, unsigned flags) {
  tag_use(f.level, name, tok_lineno, front_image(), flags);
}

// A definition of `name` on the current line: its number.
inline int front_def(const front_state& f, const char* name, char kind, unsigned flags) {
  return tag_def(f.level, name, tok_lineno, front_image(), kind, flags);
}

// The body of definition `id` opens at the next '{'.
inline void front_expect_body(front_state& f, int id, bool holds_uses) {
  f.body_pending = id;
  f.body_pending_uses = holds_uses;
}

// The index: the token after the one just read, line ends passed outside a
// #define line. The caller gives it back (tok_pushback) unless it keeps it:
// read this way, the main loop still sees every token it would have.
int front_read_ahead(front_state& f);

// The index: the tag of a struct, union or enum just read (tok_token), a
// definition of `kind` when a body follows ("struct __packed name {" has the
// second word), else a use.
void front_tag(front_state& f, char kind);

// For -r, a name the definitions database holds is a use; for the index,
// any name is.
inline void front_ref_check(const front_state& f, const char* name, unsigned flags) {
  if (f.target == SCAN_ALL || (f.target == SCAN_REFS && def_lookup(name)))
    front_use(f, name, flags);
}

// For -s and the index: the word just read, no lookup; TAG_CALL by a look at
// what follows.
inline void front_sym(const front_state& f) {
  if (f.target == SCAN_SYMS || f.target == SCAN_ALL)
    front_use(f, tok_token, front_call_flag());
}

// For -r a listed word, for -s one not listed, for the index any: the word
// just read, with TAG_CALL by a look at what follows.
inline void front_ref_or_sym(const front_state& f) {
  switch (f.target) {
  case SCAN_REFS:
    if (!def_lookup(tok_token))
      return;
    break;
  case SCAN_SYMS:
    if (def_lookup(tok_token))
      return;
    break;
  case SCAN_ALL:
    break;
  default:
    return;
  }
  front_use(f, tok_token, front_call_flag());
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

// word, next non-blank character not '(': a use of a name, or for the index
// maybe a declaration's.
inline void front_plain_word(front_state& f) {
  if (f.target == SCAN_ALL) {
    if (f.decl.on)
      decl_word(f);
    else
      front_use(f, tok_token, 0);
  } else if (!opt_define) {
    if (f.target == SCAN_SYMS)
      front_use(f, tok_token, 0);
  } else if (f.target == SCAN_REFS) {
    front_ref_check(f, tok_token, 0);
  } else if (f.target == SCAN_SYMS && !def_lookup(tok_token)) {
    front_use(f, tok_token, 0);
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
    front_ref_check(f, tok_token, TAG_CALL);  // a call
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
  if (f.body_pending >= 0) {
    tag_body_open(f.body_pending, f.level, f.body_pending_uses, tok_lineno);
    f.body_pending = -1;
  }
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
  tag_body_close(f.level, tok_lineno);
  f.body_pending = -1;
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
  int pending_def = -1;      // its definition, when it was reported
  bool after_throw = false;  // "throw" (C++) or "throws" (Java) since the last ';' or '{'
};

// '{' that may open the pending class body; '}' that may close the innermost
// one (one at most, even when a forced level fell by more).
inline void front_class_open_brace(front_state& f, front_classes& c) {
  if (c.pending)
    f.body_pending = -1;  // the class's body, whatever was reported since its head
  front_open_brace(f);
  if (c.pending) {
    class_stack_push(&c.stack, c.name, f.level);
    if (c.pending_def >= 0)
      tag_body_open(c.pending_def, f.level, false, tok_lineno);
  }
  c.pending = false;
  c.pending_def = -1;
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
void front_local_extern(front_state& f, int body_level);

// The end of a #define line: a macro body that left the braces unbalanced is
// repaired, with or without the warning; a function-like macro's body ends.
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

// End of input: the warnings for open braces and open conditionals; every
// body still open ends.
void front_end_of_file(const front_state& f);
