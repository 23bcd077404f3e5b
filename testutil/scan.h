// Test helpers for the parsers: run one parser over a source text and render
// what it printed. Header-only, for the scanner's tests.
#pragma once

#include <string>

#include "scanner/options.h"
#include "scanner/tok.h"
#include "testutil/testutil.h"

// Zeroes every option flag on construction and destruction, so a test sets
// only what it needs and leaves nothing behind.
struct option_reset {
  option_reset() { clear(); }
  ~option_reset() { clear(); }
  static void clear() {
    opt_begin_block = opt_define = opt_end_block = opt_no_tags = opt_reference = 0;
    opt_symbol = opt_typedef = opt_verbose = opt_warning = opt_debug = 0;
    opt_check = opt_version = opt_help = 0;
  }
};

// Writes `src` to `file_name` in the current directory, opens it in the token
// reader, runs `parse` and closes it; returns standard output and error.
template <typename Parse>
captured run_parser(const std::string& file_name, const std::string& src, Parse parse) {
  write_file(file_name, src);
  return capture([&] {
    if (!tok_open(file_name.c_str())) return;
    parse();
    tok_close();
  });
}

// Tag lines rendered compactly as "name:line" joined by blanks.
inline std::string tag_names(const std::string& out) {
  std::string r;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t eol = out.find('\n', pos);
    if (eol == std::string::npos) eol = out.size();
    std::string line = out.substr(pos, eol - pos);
    pos = eol + 1;
    size_t name_end = line.find(' ');
    std::string name = line.substr(0, name_end);
    size_t num_start = line.find_first_not_of(' ', name_end);
    size_t num_end = line.find(' ', num_start);
    if (!r.empty()) r += ' ';
    r += name + ":" + line.substr(num_start, num_end - num_start);
  }
  return r;
}
