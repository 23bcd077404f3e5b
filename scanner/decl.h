// The index's watch over C declarations: in the index's scan (SCAN_ALL) of a C
// file, or of a C++ file with --modern, every token the parser reads passes
// here first (front_next), so that the definitions the classic scans never
// report are found without changing what the parser reads or decides:
// variables and typedef names at file (or namespace) level, the tags of
// unions and enums with a body, enumerators, and prototypes. The parser asks
// at the places where such a name arrives (decl_word, decl_candidate_kind);
// a declarator's name is held until the token after it tells what it is.
#pragma once

#include "common/textbuf.h"
#include "scanner/tok.h"

struct front_state;

// Where the word last seen stands.
enum decl_position : char {
  DECL_OTHER,       // a use wherever it is
  DECL_NAME,        // where a declarator's name stands at file level
  DECL_TAG,         // right after "struct", "union" or "enum"
  DECL_ENUMERATOR,  // first in an enum body or after its ','
};

// The watch's state for one file, part of the parser's front_state.
struct decl_state {
  bool on = false;            // watching this file
  int last = 0;               // the token seen before the current one
  bool in_directive = false;  // a directive's line, up to its end
  // The statement at file level.
  bool is_typedef = false;
  bool is_extern = false;
  bool skip = false;          // "using ...": no declarators
  int typedef_level = -1;     // with -t: the classic typedef scan's, up to its ';' at this level
  int type_words = 0;         // words before the declarator's name
  int paren = 0;              // '(' depth
  int decl_paren = 0;         // the depth of "(*name" or a typedef's "(name" while open, else 0
  bool named = false;         // the declarator's name is held, or its "(*name)" has closed
  int bracket = 0;            // '[' depth
  int angle = 0;              // C++: template arguments
  bool in_init = false;       // after '=', up to the ',' or ';'
  int params_paren = 0;       // the depth of a function declarator's list, else 0
  bool after_params = false;  // that list has closed: old-style declarations may follow
  bool inner_name = false;    // a candidate's check holds "(*name": the candidate named a type
  int aggregate = 0;          // the struct, union or enum keyword whose tag or body may follow
  int open_kind = 0;          // what the '{' at file level opened (decl.cc)
  int open_level = 0;         // the level just inside it
  // An enum body being read.
  int enum_level = -1;  // the level just inside it, -1 when none
  int enum_paren = 0;
  bool enum_expect = false;  // its next word is an enumerator
  // The word last seen.
  char word[TOK_MAX] = {};
  decl_position word_position = DECL_OTHER;
  bool word_typed = false;  // DECL_NAME with words before it in its statement
  // A declarator's name held back (by decl_word) until what follows tells.
  bool held = false;
  bool held_typed = false;
  char held_name[TOK_MAX] = {};
  int held_line = 0;
  int held_level = 0;
  textbuf_ptr held_image = nullptr;
  int held_image_line = 0;  // the line held_image holds
};

// A file begins: watching when `on`.
void decl_begin(front_state& f, bool on);
// Every token the parser reads, once, before the parser sees it.
void decl_observe(front_state& f, int t);
// A word not followed by '(' (tok_token, the word last seen): a definition,
// held as a declarator's possible name, or a use.
void decl_word(front_state& f);
// A word inside a candidate's check (its list and what follows): held when
// it may name what the statement declares ("T (*name)(int);"), else a use.
void decl_inner_word(front_state& f);
// The kind a function candidate's name gets when its check finds no body and
// ends at ';' or ',': TAG_PROTOTYPE, TAG_TYPEDEF ("typedef int fn(int);"),
// or 0 (a macro's call at file level, a call in an initialiser). Asked
// before the check reads on; decl_candidate_named tells after it whether the
// candidate was a name after all: not when its '(' opened "(*name" or a
// typedef's "(name".
char decl_candidate_kind(front_state& f);
bool decl_candidate_named(const front_state& f);
// The end of the file: a name still held is a use.
void decl_end(front_state& f);
