/*
 * Checks a file's type, size and access through one stat call plus access(2), and builds path
 * names in one shared buffer. In file_test every letter of `kinds` must pass. path_join reuses a
 * single textbuf, so each result is overwritten by the next call and must be copied if it is to be
 * kept.
 */
#include "common/path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "common/message.h"
#include "common/textbuf.h"

int file_test(const char* kinds, const char* path) {
  struct stat st;
  // A path that cannot be stat'ed fails every test, even with an empty `kinds`.
  if (stat(path, &st) < 0)
    return 0;
  for (const char* k = kinds; *k; ++k) {
    bool ok = true;
    switch (*k) {
    case 'f':
      ok = S_ISREG(st.st_mode);
      break;
    case 'd':
      ok = S_ISDIR(st.st_mode);
      break;
    case 's':
      ok = st.st_size != 0;
      break;
    case 'r':
      ok = access(path, R_OK) == 0;
      break;
    case 'w':
      ok = access(path, W_OK) == 0;
      break;
    case 'x':
      ok = access(path, X_OK) == 0;
      break;
    default:  // "e" and unknown letters: existence alone
      break;
    }
    if (!ok)
      return 0;
  }
  return 1;
}

const char* path_join(const char* directory, const char* file, const char* suffix) {
  static textbuf* buf = nullptr;  // opened on first use, lives until exit
  if (buf == nullptr)
    buf = textbuf_open(0);
  textbuf_reset(buf);
  if (std::strlen(directory) > PATH_JOIN_MAX)
    fatal("path name too long. '%s'\n", directory);
  char sep = '/';
  // A backslash is chosen when the name starts with one or has one as its third byte, as in
  // "c:\db". The checks on the first two bytes keep the index inside a short string.
  if (directory[0] == '\\' || (directory[0] && directory[1] && directory[2] == '\\'))
    sep = '\\';
  textbuf_puts(buf, directory);
  // Only one trailing separator of the chosen kind is dropped before one is added, so "/usr/db//"
  // keeps a slash and "" becomes "/".
  textbuf_unputc(buf, sep);
  textbuf_putc(buf, sep);
  textbuf_puts(buf, file);
  if (suffix != nullptr) {
    // An empty suffix still gets the dot, giving "name.".
    if (suffix[0] != '.')
      textbuf_putc(buf, '.');
    textbuf_puts(buf, suffix);
  }
  const char* result = textbuf_value(buf);
  if (textbuf_getlen(buf) > PATH_JOIN_MAX)
    fatal("path name too long. '%s'\n", result);
  return result;
}
