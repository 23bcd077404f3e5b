#include "scanner/cond_track.h"

#include <cstring>

#include "common/message.h"
#include "scanner/front.h"
#include "scanner/reserved.h"
#include "scanner/tag.h"
#include "scanner/tok.h"
#include "scanner/warn.h"

namespace {

// Two branches of one conditional left the braces at different levels.
void warn_uneven() { warn("Warning: uneven level. [+%d %s]\n", tok_lineno, tok_path); }

// #if, #ifdef, #ifndef: push a frame remembering the level. A condition that
// begins with the digit 0, or the word notdef, marks a never-compiled block.
void cond_open(front_state& f) {
  cond_state& st = f.cond;
  debug_trace(st.depth, "#if");
  if (++st.depth >= COND_STACK_MAX) {
    if (f.lang->language == FRONT_CPP)
      fatal("#if pifstack over flow. [%s]", tok_path);
    fatal("#if stack over flow. [%s]", tok_path);
  }
  cond_frame& fr = st.stack[st.depth];
  fr.start_level = f.level;
  fr.end_level = -1;
  fr.dead = 0;

  if (tok_peek_char(0) == '0') {
    fr.dead = 1;
    return;
  }
  if (front_next(f, TOK_PUNCT_ALL) == TOK_SYMBOL && std::strcmp(tok_token, "notdef") == 0) {
    fr.dead = 1;  // the word stays consumed: the parser never sees it
    return;
  }
  tok_pushback();
}

// #elif, #else: every branch starts again from the level at the #if. With no
// conditional open the all-zero sentinel frame answers.
void cond_next_branch(front_state& f) {
  cond_state& st = f.cond;
  debug_trace(st.depth - 1, "#else");
  cond_frame& fr = st.stack[st.depth];
  if (fr.end_level == -1) {
    fr.end_level = f.level;
  } else if (fr.end_level != f.level) {
    warn_uneven();
  }
  f.level = fr.start_level;
  tag_body_close(f.level, tok_lineno);  // the bodies the first branch opened end here
  if (st.depth > 0)
    fr.dead = 0;  // the sentinel stays all zero
}

// #endif: the first branch's level wins; a never-compiled block without an
// #else leaves no trace.
void cond_close(front_state& f) {
  cond_state& st = f.cond;
  const cond_frame fr = st.stack[st.depth];
  if (--st.depth < 0) {
    st.depth = 0;  // an #endif too many: repair; told even without -w
    debug_trace(0, "#endif");
    warn_always("Warning: #if block unmatched. reseted. [+%d %s]\n", tok_lineno, tok_path);
    return;
  }
  debug_trace(st.depth, "#endif");
  if (fr.dead) {
    f.level = fr.start_level;
    tag_body_close(f.level, tok_lineno);
    return;
  }
  if (fr.end_level == -1)
    return;
  if (fr.end_level != f.level)
    warn_uneven();
  f.level = fr.end_level;
  tag_body_close(f.level, tok_lineno);
}

}  // namespace

void cond_track(front_state& f, int code) {
  switch (code) {
  case PP_IF:
  case PP_IFDEF:
  case PP_IFNDEF:
    cond_open(f);
    break;
  case PP_ELIF:
  case PP_ELSE:
    cond_next_branch(f);
    break;
  case PP_ENDIF:
    cond_close(f);
    break;
  default:
    break;
  }
}
