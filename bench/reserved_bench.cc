// Reserved-word lookups: the parsers' C-string lookups and the token reader's
// sized lookup, over a word mix typical of each language (mostly names that
// are not reserved, as in real sources).
//   reserved_bench [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "scanner/reserved.h"
#include "scanner/tok.h"

namespace {

// Shared by the C and C++ cases, so both tables are timed over the same 18 words.
const char* const kCWords[] = {"static",        "int",      "dev_probe", "struct",
                               "priv",          "return",   "ret",       "if",
                               "writel",        "unsigned", "#define",   "#include",
                               "GFP_KERNEL",    "x",        "long",      "spin_lock_irqsave",
                               "__attribute__", "pdev"};
const char* const kJavaWords[] = {"public", "final",      "String", "getName",
                                  "return", "this",       "i",      "synchronized",
                                  "List",   "instanceof", "new",    "value"};
// Assembler has only the plain case below; no sized case is registered for it.
const char* const kAsmWords[] = {"ENTRY", "movq",    "rax",   "call",    "SYM_FUNC_START",
                                 "ret",   "#define", "pushq", "ALTENTRY"};

// N is deduced from the array, so items processed counts every word once per iteration: with
// kCWords, 18 items each time.
template <size_t N>
void run_plain(benchmark::State& state, tok_lookup lookup, const char* const (&words)[N]) {
  for (auto _ : state) {
    // The results are summed and passed to DoNotOptimize so the compiler cannot drop the lookups
    // as unused.
    int sum = 0;
    for (const char* w : words) sum += lookup(w);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * N));
}

// The words as the reader holds them: in a buffer of TOK_MAX bytes, with
// their lengths known.
template <size_t N>
void run_sized(benchmark::State& state, tok_lookup lookup, const char* const (&words)[N]) {
  // Static keeps the N×TOK_MAX bytes off the stack; the copy takes each word's terminating NUL
  // too, so every word must be shorter than TOK_MAX.
  static char bufs[N][TOK_MAX];
  size_t lens[N];
  // Filled once before the timed loop, so neither the copies nor strlen are measured.
  for (size_t i = 0; i < N; ++i) {
    lens[i] = std::strlen(words[i]);
    std::memcpy(bufs[i], words[i], lens[i] + 1);
  }
  for (auto _ : state) {
    int sum = 0;
    // Each lookup gets its length already known, as the token reader passes it.
    for (size_t i = 0; i < N; ++i) sum += reserved_lookup_sized(lookup, bufs[i], lens[i]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * N));
}

void BM_CReserved(benchmark::State& s) { run_plain(s, c_reserved, kCWords); }
void BM_CppReserved(benchmark::State& s) { run_plain(s, cpp_reserved, kCWords); }
void BM_JavaReserved(benchmark::State& s) { run_plain(s, java_reserved, kJavaWords); }
void BM_AsmReserved(benchmark::State& s) { run_plain(s, asm_reserved, kAsmWords); }
void BM_CReservedSized(benchmark::State& s) { run_sized(s, c_reserved, kCWords); }
void BM_CppReservedSized(benchmark::State& s) { run_sized(s, cpp_reserved, kCWords); }
void BM_JavaReservedSized(benchmark::State& s) { run_sized(s, java_reserved, kJavaWords); }
BENCHMARK(BM_CReserved);
BENCHMARK(BM_CppReserved);
BENCHMARK(BM_JavaReserved);
BENCHMARK(BM_AsmReserved);
BENCHMARK(BM_CReservedSized);
BENCHMARK(BM_CppReservedSized);
BENCHMARK(BM_JavaReservedSized);

}  // namespace

// Parses the Google Benchmark options and runs the cases registered above.
BENCHMARK_MAIN();
