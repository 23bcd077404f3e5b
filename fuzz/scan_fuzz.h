// The body of the per-language scan targets: the input becomes a source file
// with the language's suffix and goes through the real run loop (scan_file)
// four times, for definitions, references, symbols and the index, with every
// parser option on, once without --modern and once with it. The records of
// each scan go to a sink that checks what the parsers promise (numbers,
// scopes, ends: testutil/records.h) and aborts when a promise is broken.
// Output is thrown away by the runner (-close_fd_mask=3).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/dbop.h"
#include "fuzz/fuzz_util.h"
#include "scanner/options.h"
#include "scanner/run_loop.h"
#include "scanner/tag.h"
#include "testutil/records.h"

// Names the seed sources use, so that -r and -s find some of them defined.
inline constexpr const char* kFuzzDefinedNames[] = {
    "main", "helper", "foo",   "bar", "func",   "init", "Foo",    "Bar",     "get",
    "set",  "printf", "start", "run", "String", "List", "Object", "yyparse", "compute"};
// Names the C and C++ parsers must not take for functions.
inline constexpr const char* kFuzzNotFunctions = "assert\nwrapper\nnf\n\n";

inline void fuzz_scan_setup() {
  const std::string& dir = fuzz_scratch_dir();
  // The definitions database that -r and -s consult, found through
  // VDEFSDBPATH wherever the fuzzer runs.
  std::string vdefs = dir + "/VDEFS";
  dbop_handle* db = dbop_open(vdefs.c_str(), DBOP_CREATE, 0644, DBOP_DUPKEYS);
  if (db == nullptr)
    std::abort();
  for (const char* name : kFuzzDefinedNames) {
    std::string line = std::string(name) + " 1 x.c " + name + "();";
    dbop_put(db, name, line.c_str());
  }
  dbop_close(db);
  setenv("VDEFSDBPATH", dir.c_str(), 1);

  std::string nf = dir + "/notfunction";
  fuzz_write_file(nf, reinterpret_cast<const uint8_t*>(kFuzzNotFunctions),
                  std::strlen(kFuzzNotFunctions));
  notfunction_load(nf.c_str());

  if (!langmap_parse(DEFAULT_LANGMAP))
    std::abort();
  opt_begin_block = opt_define = opt_end_block = opt_typedef = 1;
  opt_warning = opt_debug = opt_no_tags = 1;
}

inline int fuzz_scan(const uint8_t* data, size_t size, const char* suffix) {
  static bool ready = (fuzz_scan_setup(), true);
  (void)ready;
  if (!fuzz_below_nesting_limits(data, size))
    return -1;
  static const std::string path = fuzz_scratch_dir() + "/input" + suffix;
  fuzz_write_file(path, data, size);
  // scan_file lower-cases its argument in place: give it a fresh copy.
  std::vector<char> arg(path.begin(), path.end());
  arg.push_back('\0');
  struct {
    int reference, symbol, all;
  } const kTargets[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  record_keeper keeper;
  tag_sink_set(&keeper);
  for (int modern = 0; modern < 2; ++modern) {
    for (const auto& t : kTargets) {
      opt_reference = t.reference;
      opt_symbol = t.symbol;
      opt_all = t.all;
      opt_modern = modern;
      keeper.clear();
      std::copy(path.begin(), path.end(), arg.begin());
      scan_file(arg.data());
      if (!keeper.faults.empty()) {
        std::fprintf(stderr, "broken promise: %s\n", keeper.faults.front().c_str());
        std::abort();
      }
    }
  }
  tag_sink_set(nullptr);
  opt_all = opt_modern = 0;
  return 0;
}
