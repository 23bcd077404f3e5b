#include "scanner/run_loop.h"

#include <fcntl.h>
#include <string.h>  // memmem
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/message.h"
#include "common/str.h"
#include "scanner/options.h"
#include "scanner/parsers.h"
#include "scanner/reserved.h"
#include "scanner/tok.h"

void scan_file(char* path) {
  if (!tok_open(path))
    fatal("'%s' cannot open.", path);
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
  if (lang != nullptr) {
    if (opt_verbose)
      std::fprintf(stderr, "suffix '%s' assumed language '%s'.\n", suffix, lang);
    if (std::strcmp(lang, "c") == 0) {
      if (detect_cpp()) {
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

namespace {

constexpr const char* kCppWords[] = {"class", "operator", "template", "virtual"};

// Whether the file's raw bytes hold one of the C++ words anywhere. A word
// token is a run of bytes within one line, so a file without any of them as
// a substring cannot give one as a token; most C files are settled here at
// the cost of one plain read. True when the file cannot be read this way, so
// that the token reader decides.
bool may_hold_cpp_word(const char* path) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // a FIFO must not block
  if (fd < 0)
    return true;
  // Only a regular file can be read twice; a pipe's bytes belong to the reader.
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return true;
  }
  constexpr size_t kBlock = 64 * 1024;
  constexpr size_t kKeep = 7;       // the longest word less one byte, carried over
  static char buf[kKeep + kBlock];  // reused for every file
  size_t kept = 0;
  bool found = false;
  for (;;) {
    ssize_t n = read(fd, buf + kept, kBlock);
    if (n < 0) {
      found = true;  // a read error: leave it to the token reader
      break;
    }
    if (n == 0)
      break;
    size_t len = kept + static_cast<size_t>(n);
    for (const char* w : kCppWords) {
      if (memmem(buf, len, w, std::strlen(w)) != nullptr) {
        found = true;
        break;
      }
    }
    if (found)
      break;
    kept = len < kKeep ? len : kKeep;
    std::memmove(buf, buf + len - kept, kept);
  }
  close(fd);
  return found;
}

}  // namespace

int detect_cpp() {
  // The C++ parser wants these modes too, so they stay on after the rewind.
  tok_sharp_mode = true;
  tok_scope_mode = true;
  if (!may_hold_cpp_word(tok_path))
    return 0;  // nothing read yet: no rewind needed
  int found = 0;
  // No interesting characters: only words, directive words and the end come
  // back, and the loop stops at the first C++ word.
  for (;;) {
    int t = tok_next("", cpp_reserved);
    if (t == TOK_EOF)
      break;
    if (t == CXXKW_CLASS || t == CXXKW_OPERATOR || t == CXXKW_TEMPLATE || t == CXXKW_VIRTUAL) {
      found = 1;
      break;
    }
  }
  tok_rewind();
  return found;
}
