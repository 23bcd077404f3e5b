#include "scanner/cond_track.h"

#include <cstdio>
#include <cstring>

#include "common/message.h"
#include "scanner/options.h"
#include "scanner/reserved.h"
#include "scanner/tag.h"

namespace {

// #if, #ifdef, #ifndef: push a frame remembering the level. A condition that
// begins with the digit 0, or the word notdef, marks a never-compiled block.
void cond_open(cond_state* st) {
  debug_trace(st->depth, "#if");
  if (++st->depth >= COND_STACK_MAX) {
    // The owner chooses the message; it is one of two fixed literals.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    fatal(st->overflow_message, tok_path);
#pragma GCC diagnostic pop
  }
  cond_frame& f = st->stack[st->depth];
  f.start_level = *st->level;
  f.end_level = -1;
  f.dead = 0;

  if (tok_peek_char(0) == '0') {
    f.dead = 1;
    return;
  }
  if (tok_next(nullptr, st->lookup) == TOK_SYMBOL && std::strcmp(tok_token, "notdef") == 0) {
    f.dead = 1;  // the word stays consumed: the parser never sees it
    return;
  }
  tok_pushback();
}

// #elif, #else: every branch starts again from the level at the #if. With no
// conditional open the all-zero sentinel frame answers.
void cond_next_branch(cond_state* st) {
  debug_trace(st->depth - 1, "#else");
  cond_frame& f = st->stack[st->depth];
  if (f.end_level == -1) {
    f.end_level = *st->level;
  } else if (f.end_level != *st->level && opt_warning) {
    std::fprintf(stderr, "Warning: uneven level. [+%d %s]\n", tok_lineno, tok_path);
  }
  *st->level = f.start_level;
  if (st->depth > 0)
    f.dead = 0;  // the sentinel stays all zero
}

// #endif: the first branch's level wins; a never-compiled block without an
// #else leaves no trace.
void cond_close(cond_state* st) {
  const cond_frame f = st->stack[st->depth];
  if (--st->depth < 0) {
    st->depth = 0;  // an #endif too many: repair; told even without -w
    debug_trace(0, "#endif");
    std::fprintf(stderr, "Warning: #if block unmatched. reseted. [+%d %s]\n", tok_lineno, tok_path);
    return;
  }
  debug_trace(st->depth, "#endif");
  if (f.dead) {
    *st->level = f.start_level;
    return;
  }
  if (f.end_level == -1)
    return;
  if (f.end_level != *st->level && opt_warning) {
    std::fprintf(stderr, "Warning: uneven level. [+%d %s]\n", tok_lineno, tok_path);
  }
  *st->level = f.end_level;
}

}  // namespace

void cond_track(cond_state* st, int code) {
  switch (code) {
  case PP_IF:
  case PP_IFDEF:
  case PP_IFNDEF:
    cond_open(st);
    break;
  case PP_ELIF:
  case PP_ELSE:
    cond_next_branch(st);
    break;
  case PP_ENDIF:
    cond_close(st);
    break;
  default:
    break;
  }
}

bool cond_is_directive(int code) {
  switch (code) {
  case PP_IF:
  case PP_IFDEF:
  case PP_IFNDEF:
  case PP_ELIF:
  case PP_ELSE:
  case PP_ENDIF:
  case PP_UNDEF:
    return true;
  default:
    return false;
  }
}
