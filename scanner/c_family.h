// The definition check and the typedef scan shared by the C and C++ parsers.
// Each parser instantiates them with its own reserved words, brace level,
// conditional-tracking instance and struct/union/enum codes.
#pragma once

#include "common/textbuf.h"
#include "scanner/cond_track.h"
#include "scanner/tok.h"

struct c_family {
  tok_lookup lookup;  // c_reserved or cpp_reserved
  int* level;         // the parser's brace level, read and written by the scans
  cond_state* cond;   // the parser's conditional-tracking instance
  int kw_enum;        // CKW_ENUM or CXXKW_ENUM
  int kw_struct;
  int kw_union;
};

// The current line image, copied into `copy` before a definition check reads
// on past it. Lines only move forward within a file, so when `*copied_line`
// is already this line the copy stands: a long line full of candidates is
// copied once, not once per candidate. `*copied_line` starts at 0 per file.
const char* copy_line_once(textbuf* copy, int* copied_line);

// True when a name has more than two characters and does not end in "_t".
int is_ref_word(const char* name);

// Called right after a candidate word whose next non-blank character is '('.
// Reads the parameter list and what follows; 1 when a function body follows
// (its '{' pushed back), else 0. Reports inner words for -r and -s.
int family_is_definition(const c_family& f, int target);

// Called right after "typedef" (with -t). Reports the names it declares and
// the constants of a typedef'd enum; returns after the typedef's ';' at its own
// level, or at end of file.
void family_typedef_scan(const c_family& f, int target);

// The C parser's instance of the definition check (scanner/parse_c.cc): C
// words, the C block level and the C conditional-tracking instance.
int c_is_definition(int target);
