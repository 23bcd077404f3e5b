// The open class bodies of the C++ and Java parsers, innermost last, with
// their names kept as one dotted path ("Outer.Inner"). Plain fixed storage.
#pragma once

inline constexpr int CLASS_STACK_MAX = 100;   // the base entry and 99 bodies
inline constexpr int CLASS_NAMES_MAX = 1024;  // dotted path with its NUL

struct class_entry {
  char* name;      // this class's own name inside `names`
  char* name_end;  // the byte after it; the path's NUL while innermost
  int level;       // brace level inside the body
};

struct class_stack {
  char names[CLASS_NAMES_MAX];
  class_entry entries[CLASS_STACK_MAX];
  int top;  // innermost entry; 0 when no body is open
};

void class_stack_reset(class_stack* st);
// Opens a body named `name` at brace level `level`. Ends the run when 99
// bodies are open already.
void class_stack_push(class_stack* st, const char* name, int level);
// Closes the innermost body (never the base entry).
void class_stack_pop(class_stack* st);

inline const class_entry& class_stack_innermost(const class_stack* st) {
  return st->entries[st->top];
}
