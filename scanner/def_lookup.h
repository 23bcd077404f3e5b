// Whether a name is defined in the project: the question the parsers ask for
// -r and -s. The answer comes from a hook set once, before the first file, by
// the program's main (as the token reader's tok_read is): vexscan's is the
// definitions database VDEFS; a test sets its own.
#pragma once

using def_lookup_fn = int (*)(const char* name);  // 1 defined, 0 not

// The lookup the parsers ask; def_lookup_vdefs unless a program sets another.
extern def_lookup_fn def_lookup_hook;

// The parsers' question: def_lookup_hook's answer for `name`.
int def_lookup(const char* name);

// 1 when VDEFS (in $VDEFSDBPATH, else the current directory) has a record
// with exactly this key, else 0. The database is opened read-only on the
// first call and kept until exit; the run ends when it cannot be opened.
int def_lookup_vdefs(const char* name);

// For tests only: closes VDEFS and forgets every answer, so that the next
// lookup opens the database again.
void def_lookup_reset();
