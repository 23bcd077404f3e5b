// The names of files to scan, read from a list file: one name per line, or
// names separated by NUL bytes.
#pragma once

#include <string>
#include <vector>

// The names back to back, each with its NUL, and where each begins. One block
// keeps a list of a million names compact.
struct file_names {
  std::string block;
  std::vector<size_t> starts;
};

// Appends the names of the list `path` ("-": standard input) to `names`. The
// separator ('\n' or '\0') ends a name and is dropped; every other byte is
// kept as it is (a '\r' before the '\n' too, blanks, a leading '-'). A last
// name without its separator counts; empty names are skipped. A list that
// cannot be opened or read ends the run through fatal with the reason.
void file_list_read(const char* path, int separator, file_names* names);
