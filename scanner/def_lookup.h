// Whether a name is defined in the project: a record keyed by it in the
// definitions database VDEFS (in $VDEFSDBPATH, else the current directory).
// The database is opened read-only on the first call and kept until exit.
#pragma once

// 1 when VDEFS has a record with exactly this key, else 0. Ends the run when
// the database cannot be opened.
int def_lookup(const char* name);

// For tests only: closes the handle and forgets every answer, so that the next
// lookup opens the database again.
void def_lookup_reset();
