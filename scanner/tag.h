// The tag line and the debug trace: the one way every parser reports a name.
#pragma once

// "%-16s %4d %-16s %s\n" with tok_path on standard output, unless -n.
void put_tag(const char* name, int lineno, const char* line_image);

// With --debug: "[%04d]" with tok_lineno, four blanks per level, the text and
// a newline, on standard error.
void debug_trace(int level, const char* text);

// debug_trace(level, line_image) then put_tag(name, lineno, line_image): the
// calling convention for every reported name.
inline void report_tag(int level, const char* name, int lineno, const char* line_image) {
  debug_trace(level, line_image);
  put_tag(name, lineno, line_image);
}
