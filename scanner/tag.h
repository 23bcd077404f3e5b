// Reporting: every name a parser reports goes out here, as a tag_record to
// the sink the program set (scanner/tag_record.h), after its --debug trace
// line. This module numbers the definitions of the file being read and keeps
// the bodies that are open, so that each record carries its scope and each
// body its end.
#pragma once

#include "scanner/tag_record.h"

// "%-16s %4d %-16s %s\n" with tok_path on standard output (whatever stdout
// is at the call), unless -n.
void put_tag(const char* name, int lineno, const char* line_image);

// With --debug: "[%04d]" with tok_lineno, four blanks per level, the text and
// a newline, on standard error.
void debug_trace(int level, const char* text);

// vexscan's sink: a record as a tag line (put_tag). Includes and the
// definitions that the definitions scan does not report (no TAG_CLASSIC) are
// not written, so the lines are the classic scan's whatever else a parser
// reports. Also the sink of a program that sets none.
class tag_text_sink : public tag_sink {
 public:
  void tag(const tag_record& r) override;
  void end(int /*id*/, int /*line*/) override {}
};

// ---- the file being read: definition numbers and open bodies ----

// Each parser calls tag_file_begin before its first report and tag_file_end
// at the end of its input: the first closes nothing left by another file, the
// second ends every body still open on `line` (the last line read).
void tag_file_begin();
void tag_file_end(int line);

// A definition of `kind` (TAG_FUNCTION ... TAG_LABEL) with `flags`: traced at
// `level`, numbered, scoped by the innermost open body, and handed to the
// sink. Returns its number, for tag_body_open.
int tag_def(int level, const char* name, int line, const char* image, char kind, unsigned flags);
// A use (TAG_USE), scoped by the innermost open body that holds uses.
void tag_use(int level, const char* name, int line, const char* image, unsigned flags);
// An #include of `path` as written between <> or "" (TAG_SYSTEM for <>).
void tag_include(int level, const char* path, int line, const char* image, unsigned flags);
// The #include on the current line (its directive word just read), when it
// names its file between <> or "" on this line; "#include MACRO" is none.
void tag_include_line(int level);

// The body of definition `id` opens; `level` is the brace level just inside
// it. `holds_uses`: a function or method, whose body is the scope of the uses
// in it. Bodies nest: one still open at `level` or deeper was abandoned (a
// branch of a conditional set the level back) and ends here, on `line`.
void tag_body_open(int id, int level, bool holds_uses, int line);
// A #define line begins: braces on it end only bodies opened on it. The
// line's end is told by tag_macro_end.
inline void tag_macro_begin();
// The line of a function-like macro is the body of its definition `id`.
void tag_macro_body(int id);
// The #define line ends on `line`, and with it every body opened on it.
inline void tag_macro_end(int line);
// A '}' (or a forced level) left the brace level at `level`: bodies opened
// deeper end on `line`.
inline void tag_body_close(int level, int line);

// The open bodies, innermost last; deeper ones are not kept (their
// definitions get no end).
inline constexpr int TAG_BODY_MAX = 256;
struct tag_open_body {
  int id;           // -1: a #define line of no definition's
  int level;        // brace level inside the body; -1 for a #define line
  bool holds_uses;  // a function, method or function-like macro
};
extern tag_open_body tag_bodies[TAG_BODY_MAX];  // written only by this module
extern int tag_body_count;

void tag_body_close_slow(int level, int line);
inline void tag_body_close(int level, int line) {
  if (tag_body_count != 0 && tag_bodies[tag_body_count - 1].level > level)
    tag_body_close_slow(level, line);
}

// Every #define comes here: the common case, a line that opened nothing and
// belongs to no definition, costs a push and a pop.
inline void tag_macro_begin() {
  if (tag_body_count < TAG_BODY_MAX)
    tag_bodies[tag_body_count++] = {-1, -1, false};
}
void tag_macro_end_slow(int line);
inline void tag_macro_end(int line) {
  if (tag_body_count != 0 && tag_bodies[tag_body_count - 1].id < 0 &&
      tag_bodies[tag_body_count - 1].level == -1) {
    --tag_body_count;
    return;
  }
  tag_macro_end_slow(line);
}
