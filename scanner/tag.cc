#include "scanner/tag.h"

#include <cstdio>

#include "scanner/options.h"
#include "scanner/tok.h"

void put_tag(const char* name, int lineno, const char* line_image) {
  if (opt_no_tags) return;
  std::printf("%-16s %4d %-16s %s\n", name, lineno, tok_path, line_image);
}

void debug_trace(int level, const char* text) {
  if (!opt_debug) return;
  std::fprintf(stderr, "[%04d]", tok_lineno);
  for (int i = 0; i < level; ++i) std::fputs("    ", stderr);
  std::fprintf(stderr, "%s\n", text);
}
