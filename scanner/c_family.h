// The definition check and the typedef scan shared by the C and C++ parsers.
// Both read with the language's words and work on the brace level and the
// conditional state of the parser's per-file record (scanner/front.h).
#pragma once

struct front_state;

// True when a name has more than two characters and does not end in "_t".
int is_ref_word(const char* name);

// Called right after a candidate word whose next non-blank character is '('.
// Reads the parameter list and what follows; 1 when a function body follows
// (its '{' pushed back), else 0. Reports inner words for -r and -s. The token
// that decided is left in f.check_end (TOK_EOF when the list never ended).
// With --modern a C candidate is an old-style definition only when real
// declarations of its parameters follow its list.
int family_is_definition(front_state& f);

// Called right after "typedef" (with -t). Reports the names it declares and
// the constants of a typedef'd enum; returns after the typedef's ';' at its own
// level, or at end of file.
void family_typedef_scan(front_state& f);
