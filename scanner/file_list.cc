/*
 * Reads a list of file names from a file, or from standard input for "-", one getdelim record per
 * separator. It packs the names back to back into names->block and records where each begins in
 * names->starts. A failure to open or read ends the run through fatal.
 */
#include "scanner/file_list.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/message.h"

void file_list_read(const char* path, int separator, file_names* names) {
  bool is_stdin = std::strcmp(path, "-") == 0;
  FILE* f = is_stdin ? stdin : std::fopen(path, "r");
  if (f == nullptr)
    fatal("cannot read the file list '%s': %s", path, std::strerror(errno));
  char* line = nullptr;
  size_t cap = 0;
  ssize_t len;
  // Cleared so that the errno read after the loop belongs to this read and not to an earlier call.
  errno = 0;
  while ((len = getdelim(&line, &cap, separator, f)) >= 0) {
    size_t n = static_cast<size_t>(len);
    if (n > 0 && line[n - 1] == separator)
      --n;
    // A name is a C string: in a line-separated list a NUL byte ends it.
    n = strnlen(line, n);
    if (n == 0)
      continue;
    names->starts.push_back(names->block.size());
    names->block.append(line, n);
    names->block.push_back('\0');
  }
  bool failed = std::ferror(f) != 0;
  // Taken before free and fclose, which may change errno.
  int error = errno;
  std::free(line);
  if (!is_stdin)
    std::fclose(f);
  if (failed)
    fatal("cannot read the file list '%s': %s", path, std::strerror(error));
}
