// How vex writes its answers on standard output. Three forms, chosen by a
// flag:
//   tag line (default)  "%-16s %4d %-16s %s\n": name, line, path, then the
//                       text of the line, preceded by what the line is: the
//                       kind of a definition in brackets ("[function]"), the
//                       definition a use stands in, in angle brackets
//                       ("<main>"; "<file>" outside any)
//   --grep              "path:line:text", the text preceded the same way
//   --json              one object a line: name, path, line, text and kind
//                       ("def", "decl", "ref", "sym", "include"); for a
//                       definition its type ("function", ...) and last line
//                       ("end"); for a use its caller and whether it is a call
// JSON strings are UTF-8: a byte that is not part of a UTF-8 sequence (a
// Latin-1 source, a file name) is written as the escape \udcXX of the
// Unicode code point U+DCXX, XX its value -- the convention by which Python
// and others carry undecodable bytes, so that the bytes can be had back.
#pragma once

#include <string>

enum : int {
  OUT_TAG = 0,
  OUT_GREP = 1,
  OUT_JSON = 2,
};

struct out_hit {
  std::string name;
  std::string path;  // as shown: relative to the current directory
  int line = 0;
  std::string text;
  const char* kind = "def";  // def, decl, ref, sym, include
  char type = 0;             // a definition's kind letter
  int end = 0;               // a definition's last line
  std::string caller;        // a use's enclosing definition ("" at file level)
  bool call = false;
  int depth = 0;       // callers and callees: the level in the tree, from 1
  bool cycle = false;  // ... and a name already above it on its path
};

// Writes one hit in `format`; a failure of standard output ends the run.
void out_write(const out_hit& h, int format);

// The long name of a kind letter ("function" for 'f'), or "" when unknown.
const char* out_type_name(char kind);
// The kind letter of a long name or of a letter itself, or 0.
char out_type_letter(const std::string& name);

// Appends `s` as a JSON string (quotes included) to `out`.
void out_json_string(std::string* out, const std::string& s);
