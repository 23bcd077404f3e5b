// Checks the index's scan (SCAN_ALL) against the classic ones, file by file:
//   - its TAG_CLASSIC records are the definitions scan's records: same names,
//     lines, images and kinds, in the same order;
//   - every name -r reports when every name is defined, and every name -s
//     reports when none is, is one of its uses or definitions on that line,
//     as often as that scan reports it there;
//   - no lookup is made, and the numbers, scopes and ends keep their promises.
// Usage: all_target_check [-d] [-t] [--modern] [--langmap=MAP] [-v] [-L LIST]
//                         [--time=MODE] [--dump] FILE...
//   -d -t --modern --langmap  as vexscan's
//   -L LIST       more files, one per line ("-": standard input)
//   --time=MODE   only scan every file in MODE (defs, refs, syms, all) into a
//                 sink that counts, for timing; no check
//   --dump        only print the index's definitions, "KIND NAME LINE PATH" a
//                 line, for comparisons with other taggers; no check
//   -v            every finding, not only the first few
// Exit status: 0 when every file passes, 1 otherwise, 2 on a usage error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "scanner/def_lookup.h"
#include "scanner/options.h"
#include "scanner/run_loop.h"
#include "scanner/tag.h"
#include "testutil/records.h"

namespace {

int lookups = 0;  // questions asked since the last reset
int every_name_defined(const char*) {
  ++lookups;
  return 1;
}
int no_name_defined(const char*) {
  ++lookups;
  return 0;
}

class counting_sink : public tag_sink {
 public:
  void tag(const tag_record&) override { ++count; }
  void end(int, int) override {}
  long count = 0;
};

void set_target(int target) {
  opt_all = target == SCAN_ALL;
  opt_reference = target == SCAN_REFS;
  opt_symbol = target == SCAN_SYMS;
}

void scan_one(const std::string& path, int target, tag_sink* sink) {
  set_target(target);
  tag_sink_set(sink);
  std::vector<char> arg(path.begin(), path.end());
  arg.push_back('\0');
  scan_file(arg.data());  // lower-cases its argument in place
}

using key = std::pair<std::string, int>;  // name, line

std::map<key, int> occurrences(const record_keeper& k, bool defs_too) {
  std::map<key, int> m;
  for (const kept_record& r : k.records) {
    if (r.kind == TAG_USE || (defs_too && r.kind != TAG_INCLUDE))
      ++m[{r.name, r.line}];
  }
  return m;
}

struct totals {
  long files = 0, failed = 0, classic = 0, uses = 0, defs = 0, includes = 0;
  long missing_refs = 0, missing_syms = 0, classic_diffs = 0, faults = 0;
  std::map<char, long> by_kind;
};

bool verbose = false;
int told = 0;  // findings printed so far

void tell(const std::string& path, const std::string& what) {
  if (verbose || told < 40)
    std::printf("%s: %s\n", path.c_str(), what.c_str());
  ++told;
}

// The classic scan's record as a comparable tuple.
std::tuple<std::string, int, std::string, char> classic_view(const kept_record& r) {
  return {r.name, r.line, r.image, r.kind};
}

bool check_file(const std::string& path, totals& t) {
  bool ok = true;
  record_keeper defs, all, refs, syms;
  def_lookup_hook = no_name_defined;
  scan_one(path, SCAN_DEFS, &defs);
  lookups = 0;
  scan_one(path, SCAN_ALL, &all);
  if (lookups != 0) {
    tell(path, "the index's scan asked " + std::to_string(lookups) + " lookups");
    ok = false;
  }
  def_lookup_hook = every_name_defined;
  scan_one(path, SCAN_REFS, &refs);
  def_lookup_hook = no_name_defined;
  scan_one(path, SCAN_SYMS, &syms);

  for (record_keeper* k : {&defs, &all, &refs, &syms}) {
    for (const std::string& f : k->faults) {
      tell(path, f);
      ++t.faults;
      ok = false;
    }
  }

  std::vector<kept_record> classic;
  for (const kept_record& r : all.records) {
    if (r.kind != TAG_USE && r.kind != TAG_INCLUDE && (r.flags & TAG_CLASSIC) != 0)
      classic.push_back(r);
    ++t.by_kind[r.kind];
    if (r.kind == TAG_USE)
      ++t.uses;
    else if (r.kind == TAG_INCLUDE)
      ++t.includes;
    else
      ++t.defs;
  }
  t.classic += static_cast<long>(defs.records.size());
  for (size_t i = 0; i < classic.size() || i < defs.records.size(); ++i) {
    if (i < classic.size() && i < defs.records.size() &&
        classic_view(classic[i]) == classic_view(defs.records[i]) &&
        (defs.records[i].flags & TAG_CLASSIC) != 0)
      continue;
    const kept_record* a = i < classic.size() ? &classic[i] : nullptr;
    const kept_record* d = i < defs.records.size() ? &defs.records[i] : nullptr;
    tell(path, "classic record " + std::to_string(i) + ": index has " +
                   (a ? a->name + ":" + std::to_string(a->line) + " " + a->kind : "none") +
                   ", definitions scan has " +
                   (d ? d->name + ":" + std::to_string(d->line) + " " + d->kind : "none"));
    ++t.classic_diffs;
    ok = false;
    break;  // the rest is shifted
  }

  const std::map<key, int> have = occurrences(all, true);
  auto cover = [&](const record_keeper& k, const char* scan, long* missing) {
    for (const auto& [where, n] : occurrences(k, false)) {
      auto it = have.find(where);
      int got = it == have.end() ? 0 : it->second;
      // An assembler call's target: -r names it without the one leading '_'
      // the index keeps.
      if (auto u = have.find({"_" + where.first, where.second}); got < n && u != have.end())
        got += u->second;
      if (got < n) {
        tell(path, std::string(scan) + " reports " + where.first + ":" +
                       std::to_string(where.second) + " " + std::to_string(n) +
                       " times, the index " + std::to_string(got));
        *missing += n - got;
        ok = false;
      }
    }
  };
  cover(refs, "-r (all defined)", &t.missing_refs);
  cover(syms, "-s (none defined)", &t.missing_syms);
  ++t.files;
  if (!ok)
    ++t.failed;
  return ok;
}

[[noreturn]] void usage() {
  std::fputs(
      "usage: all_target_check [-d] [-t] [--modern] [--langmap=MAP] [-v] [-L LIST] "
      "[--time=MODE] [--dump] FILE...\n",
      stderr);
  std::exit(2);
}

void read_list(const char* name, std::vector<std::string>* files) {
  FILE* in = std::strcmp(name, "-") == 0 ? stdin : std::fopen(name, "r");
  if (in == nullptr) {
    std::perror(name);
    std::exit(2);
  }
  char* line = nullptr;
  size_t cap = 0;
  ssize_t n;
  while ((n = getline(&line, &cap, in)) > 0) {
    if (line[n - 1] == '\n')
      line[--n] = '\0';
    if (n > 0)
      files->push_back(line);
  }
  std::free(line);
  if (in != stdin)
    std::fclose(in);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  int time_target = 0;
  bool dump = false;
  const char* langmap = DEFAULT_LANGMAP;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-d") {
      opt_define = 1;
    } else if (a == "-t") {
      opt_typedef = 1;
    } else if (a == "--modern") {
      opt_modern = 1;
    } else if (a.rfind("--langmap=", 0) == 0) {
      langmap = argv[i] + 10;
    } else if (a == "--dump") {
      dump = true;
    } else if (a == "-v") {
      verbose = true;
    } else if (a == "-L" && i + 1 < argc) {
      read_list(argv[++i], &files);
    } else if (a.rfind("--time=", 0) == 0) {
      const std::string m = a.substr(7);
      time_target = m == "defs"   ? SCAN_DEFS
                    : m == "refs" ? SCAN_REFS
                    : m == "syms" ? SCAN_SYMS
                    : m == "all"  ? SCAN_ALL
                                  : -1;
      if (time_target < 0)
        usage();
    } else if (!a.empty() && a[0] == '-') {
      usage();
    } else {
      files.push_back(a);
    }
  }
  if (files.empty())
    usage();
  if (!langmap_parse(langmap))
    usage();

  if (time_target != 0) {
    counting_sink sink;
    def_lookup_hook = time_target == SCAN_REFS ? every_name_defined : no_name_defined;
    for (const std::string& f : files) scan_one(f, time_target, &sink);
    std::printf("%ld records\n", sink.count);
    return 0;
  }

  if (dump) {
    record_keeper keeper;
    for (const std::string& f : files) {
      keeper.clear();
      scan_one(f, SCAN_ALL, &keeper);
      for (const kept_record& r : keeper.records) {
        if (r.kind != TAG_USE && r.kind != TAG_INCLUDE)
          std::printf("%c %s %d %s\n", r.kind, r.name.c_str(), r.line, f.c_str());
      }
    }
    return 0;
  }

  totals t;
  for (const std::string& f : files) check_file(f, t);
  std::printf(
      "files %ld, failed %ld; classic definitions %ld, differing files %ld; index: %ld "
      "definitions, %ld uses, %ld includes; uses missing: %ld of -r, %ld of -s; broken "
      "promises %ld\n",
      t.files, t.failed, t.classic, t.classic_diffs, t.defs, t.uses, t.includes, t.missing_refs,
      t.missing_syms, t.faults);
  std::printf("kinds:");
  for (const auto& [k, n] : t.by_kind) std::printf(" %c %ld", k, n);
  std::printf("\n");
  return t.failed == 0 ? 0 : 1;
}
