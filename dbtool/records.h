// The operations of vexdb over one open database: loading record lines,
// deleting and searching by key or by field, listing and reading in key order.
#pragma once

#include <csignal>
#include <cstdio>

#include "common/dbop.h"

// Set to 1 by on_signal, never cleared; the program's exit status. Written
// only by the signal handler, read by the loops between records.
extern volatile sig_atomic_t interrupted;

// Makes SIGINT, SIGTERM, SIGHUP and SIGQUIT set `interrupted` (in that order).
// Only the writing commands call it; reading commands keep the default action.
void catch_signals();
void on_signal(int sig);

// -C and -A: stores each line of `in` as a record keyed by its first word
// (a single leading blank belongs to the key), the whole line as data. A bad
// line ends the run after the lines before it have been stored; a read error
// ends it with nothing stored (dbop_abandon).
void load_records(dbop_handle* h, FILE* in);
// -D: removes the records whose field n (0: the key) equals `key`.
void delete_records(dbop_handle* h, const char* key, int n);
// -K: prints the records whose field n equals `key`.
void search_records(dbop_handle* h, const char* key, int n);
// Default read (list_type 0) and -L (1: keys, 2: key and data), optionally
// limited to keys beginning with `prefix`.
void list_records(dbop_handle* h, const char* prefix, int list_type);

enum class field_action { print, remove };
// Whole-database scan for the records whose field n (n >= 1) equals `key`.
void scan_by_field(dbop_handle* h, field_action action, const char* key, int n);
