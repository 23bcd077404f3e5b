#include "scanner/class_stack.h"

#include <cstring>

#include "common/message.h"
#include "scanner/tok.h"

void class_stack_reset(class_stack* st) {
  st->names[0] = '\0';
  st->entries[0] = {st->names, st->names, 0};
  st->top = 0;
}

void class_stack_push(class_stack* st, const char* name, int level) {
  char* p = st->entries[st->top].name_end;
  if (st->top + 1 >= CLASS_STACK_MAX)
    fatal("class stack over flow.[%s]", tok_path);
  // The dotted path must keep its NUL inside `names`. A body whose name does
  // not fit is still opened, so that its braces close the right entry, but
  // under an empty name: it then matches no constructor.
  size_t len = std::strlen(name);
  size_t used = static_cast<size_t>(p - st->names);
  size_t need = len + (st->top + 1 >= 2 ? 1 : 0) + 1;
  if (used + need > CLASS_NAMES_MAX)
    len = 0, need = 0;
  ++st->top;
  if (need != 0 && st->top >= 2)
    *p++ = '.';
  class_entry& e = st->entries[st->top];
  e.name = p;
  std::memcpy(p, name, len);
  e.name_end = p + len;
  e.level = level;
  *e.name_end = '\0';
}

void class_stack_pop(class_stack* st) {
  if (st->top == 0)
    return;
  --st->top;
  *st->entries[st->top].name_end = '\0';
}
