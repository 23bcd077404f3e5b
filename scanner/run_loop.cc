#include "scanner/run_loop.h"

#include <cstdio>
#include <cstring>

#include "common/message.h"
#include "common/str.h"
#include "scanner/detect_cpp.h"
#include "scanner/options.h"
#include "scanner/parsers.h"
#include "scanner/tok.h"

bool scan_read_failed = false;

namespace {

// The file open in the token reader, parsed in the language its path's
// suffix names; `path` is lower-cased in place first.
void parse_open_file(char* path) {
  // The reader keeps its own copy of the path as written, for the tag lines;
  // only the choice of language sees the lower-case form.
  for (char* p = path; *p; ++p) {
    if (*p >= 'A' && *p <= 'Z')
      *p = static_cast<char>(*p - 'A' + 'a');
  }
  // The last '.' anywhere, a directory part included: "dir.v2/Makefile" has
  // the suffix ".v2/makefile", which no entry matches.
  const char* suffix = str_locate(path, ".", LOC_LAST);
  const char* lang = nullptr;
  if (suffix != nullptr) {
    for (int i = 0; i < langmap_count; ++i) {
      if (suffix_in_list(suffix, langmap_pairs[i].suffixes)) {
        lang = langmap_pairs[i].lang;
        break;
      }
    }
  }
  if (lang == nullptr)
    return;
  if (opt_verbose)
    std::fprintf(stderr, "suffix '%s' assumed language '%s'.\n", suffix, lang);
  if (std::strcmp(lang, "c") == 0) {
    // With --modern a ".c" file is C whatever words it holds ("p->class"):
    // C++ is written in files of its own suffixes. A header may be either.
    if (!(opt_modern && std::strcmp(suffix, ".c") == 0) && detect_cpp()) {
      parse_cpp();
    } else {
      parse_c(0);
    }
  } else if (std::strcmp(lang, "yacc") == 0) {
    parse_c(1);
  } else if (std::strcmp(lang, "asm") == 0) {
    parse_asm();
  } else if (std::strcmp(lang, "java") == 0) {
    parse_java();
  } else if (std::strcmp(lang, "cpp") == 0) {
    parse_cpp();
  }
  // Any other language name of a user's map: opened and closed, not parsed.
}

}  // namespace

void scan_file(char* path) {
  if (!tok_open(path))
    fatal("'%s' cannot open.", path);
  parse_open_file(path);
  if (const int err = tok_read_error(); err != 0) {
    report_error("cannot read '%s': %s", tok_path, std::strerror(err));
    scan_read_failed = true;
  }
  tok_close();
  stdout_check();
}

void scan_buffer(const char* path, const char* data, size_t len) {
  // A path the reader cannot keep would end the run (strlimcpy): a buffer
  // under such a name is not scanned, and the program goes on.
  if (std::strlen(path) >= TOK_MAX || !tok_open_memory(path, data, len))
    return;
  char lower[TOK_MAX];  // lower-cased for the language; the reader keeps the path as given
  strlimcpy(lower, path, TOK_MAX);
  parse_open_file(lower);
  tok_close();
}

int suffix_in_list(const char* suffix, const char* list) {
  if (*list == '\0')
    return 0;
  // An entry matches when it begins with the suffix, so ".c" matches ".cc"
  // and ".j" matches ".java".
  for (const char* p = list;;) {
    if (str_locate(p, suffix, LOC_PREFIX) != nullptr)
      return 1;
    p = std::strchr(p + 1, '.');
    if (p == nullptr)
      return 0;
  }
}
