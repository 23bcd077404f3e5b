// Helpers shared by the fuzz targets: a private scratch directory, writing an
// input to a file, and the input filters that keep a target away from the
// documented limits where the programs end the run on purpose (in a fuzzer an
// exit() is reported as a crash, and a fork per input would be far too slow).
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

// A directory made once per process under $TMPDIR and removed at exit; the
// targets write their input files and databases there.
inline const std::string& fuzz_scratch_dir() {
  static std::string dir = [] {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vexfuzz.XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    static std::string for_atexit;
    for_atexit = tmpl;
    std::atexit([] {
      std::string cmd = "rm -rf '" + for_atexit + "'";
      if (std::system(cmd.c_str()) != 0) {
        // Nothing to do: a stale scratch directory only costs disk space.
      }
    });
    return tmpl;
  }();
  return dir;
}

// Writes the bytes as they are (NULs included) to `path`; aborts on failure,
// since a target that cannot write its input would test nothing.
inline void fuzz_write_file(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || (size != 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
}

// Number of places where `word` follows a '#' and optional white space. This
// over-counts the directives the token reader can deliver (it ignores
// comments and literals), so staying below a limit here is always safe.
inline size_t fuzz_count_directive(const uint8_t* data, size_t size, const char* word) {
  size_t n = 0;
  size_t len = std::strlen(word);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != '#')
      continue;
    size_t j = i + 1;
    while (j < size && (data[j] == ' ' || data[j] == '\t' || data[j] == '\f' || data[j] == '\v' ||
                        data[j] == '\r' || data[j] == '\n')) {
      ++j;
    }
    if (j + len <= size && std::memcmp(data + j, word, len) == 0)
      ++n;
  }
  return n;
}

// Occurrences of `word` anywhere in the bytes (an over-count of the keyword).
inline size_t fuzz_count_substr(const uint8_t* data, size_t size, const char* word) {
  size_t n = 0;
  size_t len = std::strlen(word);
  for (size_t i = 0; i + len <= size; ++i) {
    if (std::memcmp(data + i, word, len) == 0)
      ++n;
  }
  return n;
}

// The conditional stack and the class stack both end the run when the 100th
// entry opens: an input that cannot reach 99 of either is safe to scan.
inline bool fuzz_below_nesting_limits(const uint8_t* data, size_t size) {
  constexpr size_t kLimit = 99;
  size_t conds = fuzz_count_directive(data, size, "if");  // #if, #ifdef, #ifndef
  size_t classes =
      fuzz_count_substr(data, size, "class") + fuzz_count_substr(data, size, "interface");
  return conds < kLimit && classes < kLimit;
}
