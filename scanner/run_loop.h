// One file argument of vexscan: open, choose the language by suffix, parse,
// close.
#pragma once

#include <cstddef>

// Set by scan_file when a file could not be read to its end; main turns it
// into the exit status 1 after the last file.
extern bool scan_read_failed;

// Ends the run when the file cannot be opened. A file that opens but cannot
// be read (a directory, an I/O error) is scanned as far as it could be read,
// then reported on standard error, and scan_read_failed is set.
void scan_file(char* path);
// Scans `len` bytes held in memory as if they were the file `path` (an
// editor's unsaved buffer): the language by the path's suffix, as scan_file
// chooses it. The path need not exist; it is not changed. A path of
// TOK_MAX bytes or more is not scanned.
void scan_buffer(const char* path, const char* data, size_t len);
// 1 when an entry of the suffix list `list` (".c.h") begins with `suffix`.
int suffix_in_list(const char* suffix, const char* list);
