// Definition lookups against a VDEFS of generated names: the remembered
// answers (the same names asked again, as parsers do) and first questions
// (each a btree probe), hits and misses mixed.
//   def_lookup_bench [Google Benchmark options]
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/dbop.h"
#include "scanner/def_lookup.h"

namespace {

constexpr int kDefined = 100000;

std::string defined_name(int i) { return "func_" + std::to_string(i * 7919 % 1000003); }

// A VDEFS with kDefined names in a temporary directory, named to the lookup
// through VDEFSDBPATH; removed at exit.
struct defs_dir {
  std::string dir;
  defs_dir() {
    char tmpl[] = "/tmp/def_lookup_bench.XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
      std::abort();
    dir = tmpl;
    dbop_handle* h = dbop_open((dir + "/VDEFS").c_str(), DBOP_CREATE, 0644, DBOP_DUPKEYS);
    if (h == nullptr)
      std::abort();
    for (int i = 0; i < kDefined; ++i) {
      const std::string n = defined_name(i);
      dbop_put(h, n.c_str(), (n + " 1 f.c int " + n + "(void)").c_str());
    }
    dbop_close(h);
    setenv("VDEFSDBPATH", dir.c_str(), 1);
  }
  ~defs_dir() {
    unlink((dir + "/VDEFS").c_str());
    rmdir(dir.c_str());
  }
};

defs_dir& defs() {
  static defs_dir d;
  return d;
}

// Names as a parser meets them: half defined, half not (local variables,
// library calls).
std::vector<std::string> question_names(int n, int salt) {
  std::vector<std::string> v;
  for (int i = 0; i < n; ++i) {
    v.push_back(i % 2 == 0 ? defined_name((i * 31 + salt) % kDefined)
                           : "local_" + std::to_string(i + salt * 1000003));
  }
  return v;
}

// The same 1,000 names over and over: every answer but the first of each
// comes from the cache.
void BM_DefLookupRepeated(benchmark::State& state) {
  defs();
  def_lookup_reset();
  const std::vector<std::string> names = question_names(1000, 1);
  for (auto _ : state) {
    int sum = 0;
    for (const auto& n : names) sum += def_lookup(n.c_str());
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names.size()));
}
BENCHMARK(BM_DefLookupRepeated);

// Names never asked before: one btree probe each, and the cache growing.
void BM_DefLookupFirst(benchmark::State& state) {
  defs();
  def_lookup_reset();
  int salt = 2;
  for (auto _ : state) {
    state.PauseTiming();
    const std::vector<std::string> names = question_names(1000, salt++);
    state.ResumeTiming();
    int sum = 0;
    for (const auto& n : names) sum += def_lookup(n.c_str());
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 1000));
}
BENCHMARK(BM_DefLookupFirst);

}  // namespace

BENCHMARK_MAIN();
