#include "scanner/options.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/message.h"
#include "common/textbuf.h"

int opt_begin_block = 0;
int opt_define = 0;
int opt_end_block = 0;
int opt_no_tags = 0;
int opt_reference = 0;
int opt_symbol = 0;
int opt_typedef = 0;
int opt_verbose = 0;
int opt_warning = 0;
int opt_debug = 0;
int opt_check = 0;
int opt_version = 0;
int opt_help = 0;
int opt_jobs = 0;
int opt_null = 0;
const char* opt_files_from = nullptr;
int opt_modern = 0;
int opt_all = 0;

const langmap_pair* langmap_pairs = nullptr;
int langmap_count = 0;

namespace {

// The map text cut into NUL-terminated names and suffix lists, and the pairs
// pointing into it. main parses once and both live until exit; a later parse
// (tests only) frees the earlier ones.
textbuf* langmap_text = nullptr;
langmap_pair* langmap_storage = nullptr;

// The not-function names, sorted by unsigned bytes; the array and the block
// of names live until exit. A reload (tests only) frees the earlier ones.
const char** notfunction_names = nullptr;
char* notfunction_block = nullptr;
int notfunction_count = 0;

int compare_names(const void* a, const void* b) {
  // strcmp compares the bytes as unsigned char, which is the order wanted.
  return std::strcmp(*static_cast<const char* const*>(a), *static_cast<const char* const*>(b));
}

}  // namespace

bool langmap_parse(const char* map) {
  textbuf_ptr text(textbuf_open(0));
  textbuf_puts(text.get(), map);
  char* p = textbuf_value(text.get());

  // Every ',' or ':' can start at most one pair, so this bounds the count.
  int max_pairs = 1;
  for (const char* q = p; *q; ++q) {
    if (*q == ':')
      ++max_pairs;
  }
  auto* pairs = static_cast<langmap_pair*>(std::malloc(sizeof(langmap_pair) * max_pairs));
  if (pairs == nullptr)
    nomem_fatal();

  int count = 0;
  bool in_suffixes = false;
  const char* name = p;
  for (; *p; ++p) {
    if (!in_suffixes) {
      if (*p == ',')
        break;
      if (*p == ':') {
        *p = '\0';
        pairs[count].lang = name;
        pairs[count].suffixes = p + 1;
        ++count;
        in_suffixes = true;
      }
    } else {
      if (*p == ':')
        break;
      if (*p == ',') {
        *p = '\0';
        name = p + 1;
        in_suffixes = false;
      }
    }
  }
  // Stopped early on a misplaced separator, or ended in the name state
  // (empty map, no colon, trailing comma).
  if (*p != '\0' || !in_suffixes) {
    std::free(pairs);
    return false;
  }

  textbuf_close(langmap_text);
  std::free(langmap_storage);
  langmap_text = text.release();
  langmap_storage = pairs;
  langmap_pairs = pairs;
  langmap_count = count;
  return true;
}

int jobs_parse(const char* text) {
  long n = 0;
  if (text != nullptr) {
    if (*text == '\0')
      return -1;
    for (const char* p = text; *p; ++p) {
      if (*p < '0' || *p > '9')
        return -1;
      n = n * 10 + (*p - '0');
      if (n > JOBS_MAX)
        return -1;
    }
  }
  if (n > 0)
    return static_cast<int>(n);
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  if (cpus < 1)
    return 1;
  return cpus > JOBS_MAX ? JOBS_MAX : static_cast<int>(cpus);
}

void notfunction_load(const char* path) {
  FILE* f = std::fopen(path, "r");
  if (f == nullptr)
    fatal("'%s' cannot read.", path);
  // All names back to back, each with its NUL, in file order.
  textbuf_ptr names(textbuf_open(0));
  textbuf_ptr line(textbuf_open(0));
  int count = 0;
  while (textbuf_fgets(line.get(), f, TEXTBUF_STRIPEOL) != nullptr) {
    // A name is a C string: a NUL byte inside a line ends it there.
    textbuf_puts(names.get(), textbuf_value(line.get()));
    textbuf_putc(names.get(), '\0');
    ++count;
  }
  std::fclose(f);

  size_t bytes = static_cast<size_t>(textbuf_getlen(names.get()));
  auto* block = static_cast<char*>(std::malloc(bytes > 0 ? bytes : 1));
  auto* entries = static_cast<const char**>(std::malloc(sizeof(char*) * (count > 0 ? count : 1)));
  if (block == nullptr || entries == nullptr)
    fatal("short of memory.");
  if (bytes > 0)
    std::memcpy(block, names->start, bytes);
  const char* p = block;
  for (int i = 0; i < count; ++i) {
    entries[i] = p;
    p += std::strlen(p) + 1;
  }
  std::qsort(entries, static_cast<size_t>(count), sizeof(char*), compare_names);

  std::free(notfunction_names);
  std::free(notfunction_block);
  notfunction_names = entries;
  notfunction_block = block;
  notfunction_count = count;
}

int notfunction_lookup(const char* name) {
  if (notfunction_count == 0)
    return 0;
  return std::bsearch(&name, notfunction_names, static_cast<size_t>(notfunction_count),
                      sizeof(char*), compare_names) != nullptr;
}
