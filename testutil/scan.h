// Test helpers for the parsers: run one parser over a source text and render
// what it printed. Header-only, for the scanner's tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "scanner/options.h"
#include "scanner/tag.h"
#include "scanner/tok.h"
#include "testutil/records.h"
#include "testutil/testutil.h"

// Zeroes every option flag on construction and destruction, so a test sets
// only what it needs and leaves nothing behind.
struct option_reset {
  option_reset() { clear(); }
  ~option_reset() { clear(); }
  static void clear() {
    opt_begin_block = opt_define = opt_end_block = opt_no_tags = opt_reference = 0;
    opt_symbol = opt_typedef = opt_verbose = opt_warning = opt_debug = 0;
    opt_check = opt_version = opt_help = opt_modern = opt_all = 0;
  }
};

// Switches on the options named by `letters`, as the command line names
// them: b d e n r s t w, D for --debug, M for --modern and A for the index's
// scan (opt_all). A letter outside these fails the test that gave it.
inline void set_option_letters(const std::string& letters) {
  for (char c : letters) {
    switch (c) {
    case 'b':
      opt_begin_block = 1;
      break;
    case 'd':
      opt_define = 1;
      break;
    case 'e':
      opt_end_block = 1;
      break;
    case 'n':
      opt_no_tags = 1;
      break;
    case 'r':
      opt_reference = 1;
      break;
    case 's':
      opt_symbol = 1;
      break;
    case 't':
      opt_typedef = 1;
      break;
    case 'w':
      opt_warning = 1;
      break;
    case 'D':
      opt_debug = 1;
      break;
    case 'M':
      opt_modern = 1;
      break;
    case 'A':
      opt_all = 1;
      break;
    default:
      ADD_FAILURE() << "unknown option letter " << c;
    }
  }
}

// The one way the parser tests run a parser: writes `src` to `file_name` in
// the current directory, sets the options named by `letters` (every other one
// off, before and after), opens the file in the token reader, runs `parse`
// and closes it; returns standard output and error.
template <typename Parse>
captured run_parser(const std::string& file_name, const std::string& src,
                    const std::string& letters, Parse parse) {
  option_reset reset;
  set_option_letters(letters);
  write_file(file_name, src);
  return capture([&] {
    if (!tok_open(file_name.c_str()))
      return;
    parse();
    tok_close();
  });
}

// The same in a fresh temporary directory, removed afterwards.
template <typename Parse>
captured scan_source(const std::string& file_name, const std::string& src,
                     const std::string& letters, Parse parse) {
  temp_dir dir;
  return run_parser(file_name, src, letters, parse);
}

// Tag lines rendered compactly as "name:line" joined by blanks.
inline std::string tag_names(const std::string& out) {
  std::string r;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t eol = out.find('\n', pos);
    if (eol == std::string::npos)
      eol = out.size();
    std::string line = out.substr(pos, eol - pos);
    pos = eol + 1;
    size_t name_end = line.find(' ');
    std::string name = line.substr(0, name_end);
    size_t num_start = line.find_first_not_of(' ', name_end);
    size_t num_end = line.find(' ', num_start);
    if (!r.empty())
      r += ' ';
    r += name + ":" + line.substr(num_start, num_end - num_start);
  }
  return r;
}

// The records a parser reports over `src` (options by `letters`, as
// run_parser), rendered by record_keeper::render. A broken promise about
// numbers, scopes or ends fails the test.
template <typename Parse>
std::string scan_records(const std::string& file_name, const std::string& src,
                         const std::string& letters, Parse parse) {
  record_keeper keeper;
  tag_sink_set(&keeper);
  scan_source(file_name, src, letters, parse);
  tag_sink_set(nullptr);
  for (const std::string& f : keeper.faults) ADD_FAILURE() << f << " in:\n" << src;
  return keeper.render();
}
