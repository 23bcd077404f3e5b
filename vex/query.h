// Questions to an index: where a name is defined, referenced, or otherwise
// used. Answers go to standard output, paths relative to the current
// directory.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

enum : int {
  QUERY_DEF = 1,  // VDEFS
  QUERY_REF = 2,  // VREFS
  QUERY_SYM = 3,  // VSYMS
  QUERY_USE = 4,  // VREFS and VSYMS together
};

enum : int {
  QUERY_TAG = 0,   // "%-16s %4d %-16s %s\n", as vexscan writes
  QUERY_GREP = 1,  // "path:line:text"
  QUERY_JSON = 2,  // one object a line: name, path, line, text, kind, caller
};

struct query_options {
  int kind = QUERY_DEF;
  bool prefix = false;  // every name that begins with the one given
  int format = QUERY_TAG;
};

// One answer.
struct query_hit {
  std::string path;  // relative to the index root
  int line = 0;
  int kind = QUERY_DEF;
  std::string name;
  std::string text;
  std::string caller;  // the enclosing definition, or empty
};

// Finds the index from the current directory upward, makes its root the
// current directory, and takes the reader lock, repairing an index whose
// last update was interrupted. Sets `prefix` to the old current directory
// relative to the root ("" or "sub/"). Returns the lock's descriptor, or -1
// after writing a message (exit status 2).
int query_open(std::string* prefix);

// The definitions of `name` (or of every name that begins with it), from
// an index opened with query_open, in path and line order.
bool query_defs(const std::string& name, bool prefix, std::vector<query_hit>* out);

// Finds the index from the current directory upward and answers. Returns
// the exit status: 0 something found, 1 nothing, 2 an error.
int query_run(const std::string& name, const query_options& opt);

// `path` (relative to the index root) as seen from the directory `prefix`
// ("" or "sub/dir/", also relative to the root).
std::string query_relative(const std::string& path, const std::string& prefix);

// Writes `s` as a JSON string, quotes included.
void query_json_string(FILE* out, const std::string& s);
