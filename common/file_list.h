// Lists of file names: one name per line, or names separated by NUL bytes,
// read from a file or from standard input. The reader reports a failure to
// its caller, who words it; it never ends the program.
#pragma once

#include <string>
#include <vector>

// The names back to back, each with its NUL, and where each begins. One block
// keeps a list of a million names compact.
struct file_names {
  std::string block;
  std::vector<size_t> starts;
};

enum file_list_status : int {
  FILE_LIST_OK = 0,
  FILE_LIST_CANNOT_OPEN = 1,  // the list could not be opened
  FILE_LIST_CANNOT_READ = 2,  // a read failed: the names read so far are not all
};

// Appends the names of the list `path` ("-": standard input) to `names`. The
// separator ('\n' or '\0') ends a name and is dropped; every other byte is
// kept as it is (a '\r' before the '\n' too, blanks, a leading '-'), except
// that a NUL byte ends a name of a line-separated list. A last name without
// its separator counts; empty names are skipped. On a failure `*error` is the
// errno of the failed open or read, and the names appended are a part of the
// list only.
file_list_status file_list_read(const char* path, int separator, file_names* names, int* error);
