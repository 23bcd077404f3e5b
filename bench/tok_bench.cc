// Token reader benchmarks.
//
//   tok_bench                     Google Benchmark cases over a generated C file:
//                                 the reader per parser mode, detect_cpp's
//                                 pre-scan, a rewind and second pass
//   tok_bench --files LIST [RUNS] tokenizes every file named in LIST (one path
//                                 a line) RUNS times (default 5) the way the C
//                                 parser reads (C table, sharp and newline
//                                 modes, "{}=;") and prints the median MB/s
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scanner/detect_cpp.h"
#include "scanner/reserved.h"
#include "scanner/tok.h"

namespace {

// Tokenizes one file as parse_c does; returns the number of tokens.
long scan_one(const char* path) {
  if (!tok_open(path))
    return 0;
  tok_sharp_mode = true;
  tok_newline_mode = true;
  long n = 0;
  while (tok_next(tok_punct("{}=;"), c_reserved) != TOK_EOF) ++n;
  tok_close();
  return n;
}

int run_file_list(const char* list, int runs) {
  std::vector<std::string> paths;
  FILE* f = std::fopen(list, "r");
  if (f == nullptr) {
    std::perror(list);
    return 2;
  }
  char line[8192];
  long long bytes = 0;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    line[std::strcspn(line, "\n")] = '\0';
    struct stat st;
    if (line[0] == '\0' || stat(line, &st) != 0 || !S_ISREG(st.st_mode))
      continue;
    paths.emplace_back(line);
    bytes += st.st_size;
  }
  std::fclose(f);
  std::vector<double> secs;
  long tokens = 0;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    tokens = 0;
    for (const auto& p : paths) tokens += scan_one(p.c_str());
    const auto t1 = std::chrono::steady_clock::now();
    secs.push_back(std::chrono::duration<double>(t1 - t0).count());
  }
  std::sort(secs.begin(), secs.end());
  const double median = secs[secs.size() / 2];
  std::printf("files %zu bytes %lld tokens %ld median %.3f s  %.1f MB/s\n", paths.size(), bytes,
              tokens, median, bytes / median / 1e6);
  return 0;
}

// A C file of about `size` bytes in the style of kernel sources: comments,
// directives, declarations, calls, literals and numbers.
std::string make_source(size_t size) {
  static const char* const kChunk =
      "/*\n * Set up the device: map the registers and enable the clock.\n */\n"
      "#include <linux/module.h>\n"
      "#define REG_CTRL(n)\t(0x40 + (n) * 4)\n"
      "static int dev_probe(struct platform_device *pdev, unsigned long flags)\n"
      "{\n"
      "\tstruct dev_priv *priv = devm_kzalloc(&pdev->dev, sizeof(*priv), GFP_KERNEL);\n"
      "\tint ret;\n\n"
      "\tif (!priv)\n\t\treturn -ENOMEM;\t/* no memory */\n"
      "\tret = clk_prepare_enable(priv->clk);\n"
      "\tif (ret) {\n"
      "\t\tdev_err(&pdev->dev, \"cannot enable clock: %d\\n\", ret);\n"
      "\t\treturn ret;\n\t}\n"
      "\twritel(0x1f, priv->base + REG_CTRL(2)); // start\n"
      "\treturn 0;\n}\n\n";
  std::string s;
  while (s.size() < size) s += kChunk;
  return s;
}

struct source_file {
  std::string path;
  size_t size;
  explicit source_file(size_t n, const std::string& tail = "", const std::string& head = "") {
    char tmpl[] = "/tmp/tok_bench.XXXXXX";
    const int fd = mkstemp(tmpl);
    const std::string src = head + make_source(n) + tail;
    if (fd < 0 || write(fd, src.data(), src.size()) != static_cast<ssize_t>(src.size())) {
      std::abort();
    }
    close(fd);
    path = tmpl;
    size = src.size();
  }
  ~source_file() { unlink(path.c_str()); }
};

void BM_TokenizeC(benchmark::State& state) {
  source_file f(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(scan_one(f.path.c_str()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.size));
}
BENCHMARK(BM_TokenizeC)->Arg(4 << 10)->Arg(64 << 10)->Arg(4 << 20);

// detect_cpp's pass then the parser's: the second pass comes from the buffer.
void BM_TokenizeTwiceWithRewind(benchmark::State& state) {
  source_file f(64 << 10);
  for (auto _ : state) {
    tok_open(f.path.c_str());
    tok_sharp_mode = tok_scope_mode = true;
    long n = 0;
    while (tok_next(tok_punct(""), cpp_reserved) != TOK_EOF) ++n;
    tok_rewind();
    tok_newline_mode = true;
    while (tok_next(tok_punct("{}=;"), c_reserved) != TOK_EOF) ++n;
    tok_close();
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.size * 2));
}
BENCHMARK(BM_TokenizeTwiceWithRewind);

// The reader in each parser's modes over the same bytes: what the modes cost.
enum mode_case { kModeC, kModeCpp, kModeJava, kModeAsm };
void BM_TokenizeMode(benchmark::State& state) {
  source_file f(256 << 10);
  const auto mode = static_cast<mode_case>(state.range(0));
  for (auto _ : state) {
    tok_open(f.path.c_str());
    long n = 0;
    switch (mode) {
    case kModeC:
      tok_sharp_mode = tok_newline_mode = true;
      while (tok_next(tok_punct("{}=;"), c_reserved) != TOK_EOF) ++n;
      break;
    case kModeCpp:
      tok_sharp_mode = tok_newline_mode = tok_scope_mode = true;
      while (tok_next(tok_punct("{}=;~"), cpp_reserved) != TOK_EOF) ++n;
      break;
    case kModeJava:
      while (tok_next(tok_punct("{}=;"), java_reserved) != TOK_EOF) ++n;
      break;
    case kModeAsm:
      tok_sharp_mode = tok_newline_mode = true;
      while (tok_next(TOK_PUNCT_ALL, asm_reserved) != TOK_EOF) ++n;
      break;
    }
    tok_close();
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.size));
  static const char* const kNames[] = {"c", "cpp", "java", "asm"};
  state.SetLabel(kNames[mode]);
}
BENCHMARK(BM_TokenizeMode)->DenseRange(kModeC, kModeAsm);

// detect_cpp on a C file: settled by the raw pre-scan (no C++ word anywhere),
// or, with the word in a comment, by the pre-scan and the tokens up to that
// comment: none for a comment at the top, all of them for one at the end.
void BM_DetectCpp(benchmark::State& state) {
  const char* kLabels[] = {"no word", "word in a comment at the end",
                           "word in a comment at the top"};
  const std::string comment = "/* class */\n";
  source_file f(static_cast<size_t>(256 << 10), state.range(0) == 1 ? comment : "",
                state.range(0) == 2 ? comment : "");
  for (auto _ : state) {
    tok_open(f.path.c_str());
    benchmark::DoNotOptimize(detect_cpp());
    tok_close();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.size));
  state.SetLabel(kLabels[state.range(0)]);
}
BENCHMARK(BM_DetectCpp)->DenseRange(0, 2);

void BM_CLookup(benchmark::State& state) {
  static const char* const kWords[] = {"static",  "int",      "dev_probe",  "struct", "priv",
                                       "return",  "ret",      "if",         "writel", "unsigned",
                                       "#define", "#include", "GFP_KERNEL", "x",      "long"};
  for (auto _ : state) {
    int sum = 0;
    for (const char* w : kWords) sum += c_reserved(w);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * std::size(kWords)));
}
BENCHMARK(BM_CLookup);

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--files") == 0) {
    return run_file_list(argv[2], argc >= 4 ? std::max(1, std::atoi(argv[3])) : 5);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
