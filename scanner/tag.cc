#include "scanner/tag.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "common/message.h"
#include "scanner/options.h"
#include "scanner/tok.h"

tag_open_body tag_bodies[TAG_BODY_MAX];
int tag_body_count = 0;

namespace {

constinit tag_text_sink text_sink;
// Set once by the program's main before its first file; the text sink when
// it sets none.
tag_sink* sink = &text_sink;

int next_id = 0;  // the number of the file's next definition

// `s` padded with blanks to `width` columns, never cut (as "%-16s").
inline void put_padded(const char* s, size_t width) {
  size_t n = std::strlen(s);
  fwrite_unlocked(s, 1, n, stdout);
  for (; n < width; ++n) putc_unlocked(' ', stdout);
}

}  // namespace

// The bytes of printf("%-16s %4d %-16s %s\n", name, lineno, tok_path, image),
// written without interpreting a format for every tag: a run in symbol mode
// writes millions of these lines.
void put_tag(const char* name, int lineno, const char* line_image) {
  if (opt_no_tags)
    return;
  put_padded(name, 16);
  putc_unlocked(' ', stdout);
  if (lineno >= 0) {
    char digits[16];
    char* p = digits + sizeof digits;
    unsigned v = static_cast<unsigned>(lineno);
    do {
      *--p = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    size_t len = static_cast<size_t>(digits + sizeof digits - p);
    for (size_t n = len; n < 4; ++n) putc_unlocked(' ', stdout);
    fwrite_unlocked(p, 1, len, stdout);
  } else {
    std::fprintf(stdout, "%4d", lineno);  // never from a parser; kept exact all the same
  }
  putc_unlocked(' ', stdout);
  put_padded(tok_path, 16);
  putc_unlocked(' ', stdout);
  fputs_unlocked(line_image, stdout);
  putc_unlocked('\n', stdout);
  stdout_check();  // a flush just failed: stop here, errno tells why
}

void tag_sink_set(tag_sink* s) { sink = s != nullptr ? s : &text_sink; }

void tag_text_sink::tag(const tag_record& r) {
  if (r.kind == TAG_INCLUDE || (r.kind != TAG_USE && (r.flags & TAG_CLASSIC) == 0))
    return;
  put_tag(r.name, r.line, r.image);
}

void tag_file_begin() {
  next_id = 0;
  tag_body_count = 0;
}

namespace {

// Pops the innermost open body, telling its end.
void pop_body(int line) {
  const int id = tag_bodies[--tag_body_count].id;
  if (id >= 0)
    sink->end(id, line);
}

}  // namespace

void tag_file_end(int line) {
  while (tag_body_count != 0) pop_body(line);
}

int tag_def(int level, const char* name, int line, const char* image, char kind, unsigned flags) {
  debug_trace(level, image);
  int scope = -1;
  for (int i = tag_body_count; i-- > 0;) {
    if (tag_bodies[i].id >= 0) {
      scope = tag_bodies[i].id;
      break;
    }
  }
  const tag_record r = {name, line, image, kind, flags, next_id, scope};
  sink->tag(r);
  return next_id++;
}

void tag_use(int level, const char* name, int line, const char* image, unsigned flags) {
  debug_trace(level, image);
  int scope = -1;
  for (int i = tag_body_count; i-- > 0;) {
    if (tag_bodies[i].holds_uses) {
      scope = tag_bodies[i].id;
      break;
    }
  }
  const tag_record r = {name, line, image, TAG_USE, flags, -1, scope};
  sink->tag(r);
}

void tag_include(int level, const char* path, int line, const char* image, unsigned flags) {
  debug_trace(level, image);
  const tag_record r = {path, line, image, TAG_INCLUDE, flags, -1, -1};
  sink->tag(r);
}

void tag_include_line(int level) {
  const char* p = tok_line != nullptr ? tok_line : "";
  while (*p == ' ' || *p == '\t' || *p == '#') ++p;  // the word may stand apart from its '#'
  while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_') ++p;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p != '<' && *p != '"')
    return;  // #include MACRO
  const char close = *p == '<' ? '>' : '"';
  const char* start = p + 1;
  const char* end = std::strchr(start, close);
  char path[TOK_MAX];
  if (end == nullptr || static_cast<size_t>(end - start) >= sizeof path)
    return;  // not closed on its line, or too long for a name
  std::memcpy(path, start, static_cast<size_t>(end - start));
  path[end - start] = '\0';
  tag_include(level, path, tok_lineno, tok_line, close == '>' ? TAG_SYSTEM : 0);
}

void tag_body_open(int id, int level, bool holds_uses, int line) {
  tag_body_close(level - 1, line);  // abandoned bodies at this level or deeper
  if (tag_body_count < TAG_BODY_MAX)
    tag_bodies[tag_body_count++] = {id, level, holds_uses};
}

void tag_macro_body(int id) {
  if (tag_body_count != 0 && tag_bodies[tag_body_count - 1].level == -1)
    tag_bodies[tag_body_count - 1] = {id, -1, true};
}

void tag_macro_end_slow(int line) {
  for (int i = tag_body_count; i-- > 0;) {
    if (tag_bodies[i].level != -1)
      continue;
    while (tag_body_count > i) pop_body(line);
    return;
  }
}

void tag_body_close_slow(int level, int line) {
  // A #define line's entry (level -1) stops the closing: a brace on the line
  // does not end what was open before it.
  while (tag_body_count != 0 && tag_bodies[tag_body_count - 1].level > level) pop_body(line);
}

void debug_trace(int level, const char* text) {
  if (!opt_debug)
    return;
  std::fprintf(stderr, "[%04d]", tok_lineno);
  for (int i = 0; i < level; ++i) std::fputs("    ", stderr);
  std::fprintf(stderr, "%s\n", text);
}
