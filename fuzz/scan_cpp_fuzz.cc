// Fuzzes the run loop and the parser for ".cc" files: see fuzz/scan_fuzz.h.
#include "fuzz/scan_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_scan(data, size, ".cc");
}
