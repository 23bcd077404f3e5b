#include "vex/tags.h"

#include <cstdio>

int tags_command(int, char**) {
  std::fprintf(stderr, "vex: tags: not yet.\n");
  return 2;
}
