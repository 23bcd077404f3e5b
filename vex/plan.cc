#include "vex/plan.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "vex/progress.h"

namespace {

// An update of more files than this, or of a quarter of the tree, is slower
// than a full build, which scans in parallel parts and writes each once.
constexpr size_t kUpdateLimitMin = 2000;

}  // namespace

const char* plan_reason(plan_full why) {
  switch (why) {
  case PLAN_UPDATE:
    return "update";
  case PLAN_NO_INDEX:
    return "no index";
  case PLAN_ASKED:
    return "--full";
  case PLAN_SETTINGS:
    return "new settings";
  case PLAN_TOO_MANY:
    return "many files changed";
  case PLAN_DAMAGED:
    return "damaged index";
  }
  return "";
}

plan_indexed plan_read_index(ixdb& ix) {
  plan_indexed old;
  for (int k = 0; k < ix.parts(); ++k) {
    std::vector<part_file> fs;
    if (!ix.reader(k).files(&fs)) {
      old.damaged = true;
      return old;
    }
    for (part_file& f : fs) {
      // A file in the wrong part, or twice: not what an index writes.
      if (store_part_of(ix.meta(), f.path) != k || old.files.count(f.path) != 0) {
        old.damaged = true;
        return old;
      }
      std::string path = f.path;
      old.files.emplace(std::move(path), plan_indexed::entry{std::move(f), k});
    }
  }
  return old;
}

plan plan_make(const ixdb& ix, plan_indexed indexed, const std::vector<std::string>& files) {
  plan p;
  if (indexed.damaged) {
    p.full = PLAN_DAMAGED;
    return p;
  }
  auto& old = indexed.files;
  const int64_t t0 = files_now_ns();
  std::vector<files_sig> sigs;
  std::vector<char> present;
  files_stat_all(files, &sigs, &present);
  progress_verbose("tree looked at");
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& path = files[i];
    const files_sig& sig = sigs[i];
    if (!present[i])
      continue;  // vanished since the walk: as if deleted
    auto it = old.find(path);
    if (it != old.end()) {
      const part_file& f = it->second.f;
      const bool same = !f.racy && std::memcmp(&sig, &f.sig, sizeof sig) == 0;
      if (!same)
        p.scan.push_back({path, it->second.part, f.id, sig, files_racy(sig, t0)});
      old.erase(it);
      continue;
    }
    p.scan.push_back({path, store_part_of(ix.meta(), path), -1, sig, files_racy(sig, t0)});
  }
  for (auto& [path, o] : old) p.gone.push_back({path, o.part, o.f.id, o.f.sig, false});
  std::sort(p.gone.begin(), p.gone.end(),
            [](const plan_file& a, const plan_file& b) { return a.path < b.path; });
  const size_t limit = std::max(kUpdateLimitMin, files.size() / 4);
  if (p.scan.size() + p.gone.size() > limit)
    p.full = PLAN_TOO_MANY;
  return p;
}
