// Conditional-compilation tracking: resets a C-family parser's brace level at
// #else, #elif and #endif so that alternative branches which each open a brace
// do not throw the count off. Conditions are not evaluated. Each parser's
// per-file state (scanner/front.h) holds its own cond_state; nothing is
// shared between files or parsers.
#pragma once

#include "scanner/reserved.h"

inline constexpr int COND_STACK_MAX = 100;  // frame 0 is a sentinel: 99 may be open

// The fields are full ints: a brace level can pass 32767 in hostile input,
// and a narrower field would restore a wrapped, wrong level at #else.
struct cond_frame {
  int start_level;  // block level at the opening directive
  int end_level;    // level at the first #else/#elif; -1 until one is read
  int dead;         // 1 while reading a never-compiled branch
};

struct cond_state {
  int depth;                         // open conditionals; 0 at the start of each file
  cond_frame stack[COND_STACK_MAX];  // stack[0] stays all zero
};

struct front_state;

// Called right after the directive word `code` was read, before the rest of
// its line; reads and sets f.level. Codes other than PP_IF/IFDEF/IFNDEF/
// ELIF/ELSE/ENDIF are ignored.
void cond_track(front_state& f, int code);

// True for the codes that a C-family parser hands to cond_track: the six
// conditional directives and PP_UNDEF.
constexpr bool cond_is_directive(int code) {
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
