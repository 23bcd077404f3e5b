#include "vex/plan.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

#include "vex/pool.h"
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

namespace {

using tree_files = std::vector<files_tree::file>;

// A piece of a part's comparison: the rows numbered from `from` up to below
// `to`, each looked up among the tree's files in the part's range.
struct piece {
  int64_t from = 0, to = 0;
  std::vector<char> seen;  // per file of the range: rows that name it
  std::vector<plan_file> scan, gone;
  std::string damage;
};

// About this many rows a thread, on a few threads at most: the parts hold
// ranges of equal work, not of equal numbers of files, and the numbers of
// files gone leave gaps.
constexpr int64_t kRowsPerThread = 8192;
constexpr int64_t kPiecesMax = 4;

void compare_rows(const ixdb& ix, int k, sql_db& db, const tree_files& files, int64_t t0,
                  piece* pc) {
  pc->seen.assign(files.size(), 0);
  part_reader reader(db, "main");
  size_t next = 0;  // where the row after the last one found most likely is
  auto below = [](const files_tree::file& f, std::string_view p) { return f.path < p; };
  const bool read = reader.each_file(
      pc->from, pc->to, [&](int64_t id, std::string_view at, const files_sig& sig, bool racy) {
        // A part's files are numbered in path order when it is built, so the
        // rows mostly come in the tree's order: the next file is tried first.
        size_t i = next;
        if (!(i < files.size() && files[i].path == at))
          i = static_cast<size_t>(std::lower_bound(files.begin(), files.end(), at, below) -
                                  files.begin());
        next = i + 1;
        if (i < files.size() && files[i].path == at && files[i].present) {
          if (pc->seen[i]++ != 0)
            pc->damage = "a file is held twice";
          else if (racy || std::memcmp(&files[i].sig, &sig, sizeof sig) != 0)
            pc->scan.push_back(
                {std::string(at), k, id, files[i].sig, files_racy(files[i].sig, t0)});
          return;
        }
        // Gone from the tree, or vanished since the walk. A path outside the
        // part's range is not what an index writes.
        if (store_part_of(ix.meta(), std::string(at)) != k)
          pc->damage = "a file is held in the wrong part";
        pc->gone.push_back({std::string(at), k, id, sig, false});
      });
  if (!read)
    pc->damage = db.what();
}

struct part_plan {
  std::vector<plan_file> scan, gone;
  std::string damage;
};

// Compares part `k`'s files with the tree's files in its range, on
// connections of its own. Nothing of the index is kept but what changed.
void plan_part(const ixdb& ix, int k, const files_tree& tree, part_plan* out) {
  const store_meta& meta = ix.meta();
  const tree_files files =
      tree.slice(meta.bounds[k],
                 static_cast<size_t>(k) + 1 < meta.bounds.size() ? &meta.bounds[k + 1] : nullptr);
  const std::string path = store_part_path(ix.dir(), k);
  sql_db db;
  int64_t first = 0, end = 0;
  if (!db.open(path, SQL_READ) || !part_reader(db, "main").file_ids(&first, &end)) {
    out->damage = "'" + path + "': " + (db.failed() ? db.what() : "no files table");
    return;
  }
  const int64_t range = std::max<int64_t>(0, end - first);
  const int64_t n =
      std::clamp<int64_t>((range + kRowsPerThread - 1) / kRowsPerThread, 1, kPiecesMax);
  std::vector<piece> pieces(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    pieces[i].from = first + range / n * i;
    pieces[i].to = i + 1 == n ? end : first + range / n * (i + 1);
  }
  // The first piece on this connection, the others on their own, each on
  // a thread that is free (those of the parts done).
  pool_run(static_cast<size_t>(n), [&](size_t i) {
    if (i == 0) {
      compare_rows(ix, k, db, files, tree.start_ns(), &pieces[0]);
      return;
    }
    sql_db own;
    if (!own.open(path, SQL_READ))
      pieces[i].damage = own.what();
    else
      compare_rows(ix, k, own, files, tree.start_ns(), &pieces[i]);
  });
  std::vector<int> seen(files.size(), 0);
  for (piece& pc : pieces) {
    if (!pc.damage.empty()) {
      out->damage = "'" + path + "': " + pc.damage;
      return;
    }
    for (size_t i = 0; i < files.size(); ++i) seen[i] += pc.seen[i];
    std::move(pc.scan.begin(), pc.scan.end(), std::back_inserter(out->scan));
    std::move(pc.gone.begin(), pc.gone.end(), std::back_inserter(out->gone));
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (seen[i] > 1) {
      out->damage = "'" + path + "': a file is held twice";
      return;
    }
    if (seen[i] == 0 && files[i].present)
      out->scan.push_back({std::string(files[i].path), k, -1, files[i].sig,
                           files_racy(files[i].sig, tree.start_ns())});
  }
  auto by_path = [](const plan_file& a, const plan_file& b) { return a.path < b.path; };
  std::sort(out->scan.begin(), out->scan.end(), by_path);
  std::sort(out->gone.begin(), out->gone.end(), by_path);
}

}  // namespace

plan plan_make(const ixdb& ix, files_tree& tree) {
  if (!tree.stat_done())
    tree.stat_all();  // a list of files, not a walk
  progress_verbose("tree looked at");
  // The parts are compared in parallel: on a large tree, reading the
  // index's files is most of what a small update waits for.
  const int n = ix.parts();
  std::vector<part_plan> parts(static_cast<size_t>(n));
  pool_run(static_cast<size_t>(n),
           [&](size_t k) { plan_part(ix, static_cast<int>(k), tree, &parts[k]); });
  plan p;
  // The parts hold ranges of paths in order: their lists, one after the
  // other, are sorted.
  for (part_plan& pp : parts) {
    if (!pp.damage.empty()) {
      p.full = PLAN_DAMAGED;
      p.damage = pp.damage;
      return p;
    }
    std::move(pp.scan.begin(), pp.scan.end(), std::back_inserter(p.scan));
    std::move(pp.gone.begin(), pp.gone.end(), std::back_inserter(p.gone));
  }
  const size_t limit = std::max(kUpdateLimitMin, tree.size() / 4);
  if (p.scan.size() + p.gone.size() > limit)
    p.full = PLAN_TOO_MANY;
  return p;
}
