#include "common/file_list.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

file_list_status file_list_read(const char* path, int separator, file_names* names, int* error) {
  bool is_stdin = std::strcmp(path, "-") == 0;
  FILE* f = is_stdin ? stdin : std::fopen(path, "r");
  if (f == nullptr) {
    *error = errno;
    return FILE_LIST_CANNOT_OPEN;
  }
  char* line = nullptr;
  size_t cap = 0;
  file_list_status status = FILE_LIST_OK;
  for (;;) {
    errno = 0;
    ssize_t len = getdelim(&line, &cap, separator, f);
    // A read error ends the list at once: after it getdelim would go on with
    // whatever a later read brings, a name cut in two included.
    if (std::ferror(f)) {
      *error = errno != 0 ? errno : EIO;
      status = FILE_LIST_CANNOT_READ;
      break;
    }
    if (len < 0)
      break;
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
  std::free(line);
  if (!is_stdin)
    std::fclose(f);
  return status;
}
