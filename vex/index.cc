#include "vex/index.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <queue>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "common/dbop.h"
#include "common/message.h"
#include "common/path.h"
#include "scanner/options.h"
#include "vex/files.h"
#include "vex/lock.h"
#include "vex/scan.h"
#include "vex/store.h"

namespace {

using record = std::pair<std::string, std::string>;  // key, data

// A full build of more files than this share of the tree is cheaper than an
// update in place.
constexpr size_t kUpdateLimitMin = 2000;

int64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// A file whose status changed less than this before its scan began may
// change again within the same tick of the file system's clock unseen: it is
// scanned again by the next update. Linux file times move with the kernel's
// coarse clock, a few milliseconds a tick.
constexpr int64_t kRacyNs = 100000000;

bool verbose = false;

// With -v: the time since the run began, after each step of a full build.
void step_done(const char* what) {
  if (!verbose)
    return;
  static const auto start = std::chrono::steady_clock::now();
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage self, kids;
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &kids);
  std::fprintf(stderr, "vex: %6.2f s %s (peak RSS %ld MB, workers' %ld MB)\n", secs, what,
               self.ru_maxrss / 1024, kids.ru_maxrss / 1024);
}

[[noreturn]] void fail(const char* what, const char* path) {
  fatal_code(2, "cannot %s '%s': %s.", what, path, std::strerror(errno));
}

// Calls fn(line) for each line of `text` (without its newline).
template <class F>
void each_line(std::string_view text, F fn) {
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos)
      nl = text.size();
    fn(text.substr(at, nl - at));
    at = nl + 1;
  }
}

// The key of a tag line as vexdb takes it: the text before the first white
// space; and the line number after it.
bool tag_key(std::string_view line, std::string* key, int* lineno) {
  size_t i = 0;
  while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
  key->assign(line.substr(0, i));
  while (i < line.size() && line[i] == ' ') ++i;
  int v = 0;
  bool digits = false;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
    v = v * 10 + (line[i++] - '0');
    digits = true;
  }
  *lineno = v;
  return !key->empty() && digits;
}

// The definition tag lines of one file: records as vexdb -C stores them, and
// the (line, name) list of the file.
template <class Add>
void parse_defs(std::string_view tags, const std::string& path, Add add, store_file* f) {
  f->defs.clear();
  std::string key;
  each_line(tags, [&](std::string_view line) {
    // vexdb reads a line without its newline and a carriage return before it.
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    int lineno = 0;
    if (!tag_key(line, &key, &lineno))
      return;
    if (key.size() > static_cast<size_t>(DBOP_KEY_MAX)) {
      files_warn("a name of %zu bytes in '%s' is too long for a database key; skipped", key.size(),
                 path.c_str());
      return;
    }
    add(key, line);
    f->defs.emplace_back(lineno, key);
  });
}

// Records kept for a database being built: key and data with their NULs,
// one after another in large blocks, so that millions of them cost little
// more than their bytes. A list given a spill path writes its records out as
// a sorted run whenever they pass the limit, so that a tree of any size
// builds in bounded memory; each_sorted merges the runs.
class record_list {
 public:
  record_list() = default;
  record_list(std::string spill_path, size_t limit)
      : spill_path_(std::move(spill_path)), limit_(limit) {}
  ~record_list() {
    for (const std::string& r : runs_) unlink(r.c_str());
  }
  record_list(const record_list&) = delete;
  record_list& operator=(const record_list&) = delete;

  void add(std::string_view key, std::string_view data) {
    size_t need = key.size() + data.size() + 2;
    if (blocks_.empty() || left_ < need) {
      if (limit_ != 0 && held_ >= limit_)
        spill();
      size_t size = std::max(need, limit_ != 0 ? std::min(kBlock, limit_) : kBlock);
      blocks_.emplace_back(new char[size]);
      next_ = blocks_.back().get();
      left_ = size;
      held_ += size;
    }
    std::memcpy(next_, key.data(), key.size());
    next_[key.size()] = '\0';
    std::memcpy(next_ + key.size() + 1, data.data(), data.size());
    next_[key.size() + 1 + data.size()] = '\0';
    keys_.push_back(next_);
    next_ += need;
    left_ -= need;
  }
  size_t size() const { return keys_.size(); }
  const char* key(size_t i) const { return keys_[i]; }
  const char* data(size_t i) const { return keys_[i] + std::strlen(keys_[i]) + 1; }
  // Lets every record go.
  void release() {
    blocks_.clear();
    keys_ = {};
  }
  // Orders the records held by key; records of one key keep their order.
  void sort() {
    std::stable_sort(keys_.begin(), keys_.end(),
                     [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
  }

  // Calls fn(key, data) for every record in key order, those of one key in
  // the order they came.
  template <class F>
  void each_sorted(F fn) {
    sort();
    if (runs_.empty()) {
      for (size_t i = 0; i < keys_.size(); ++i) fn(key(i), data(i));
      return;
    }
    // A k-way merge; on equal keys the older run goes first, and the records
    // held here are the newest.
    struct source {
      FILE* f = nullptr;
      std::string key, data;
      size_t next = 0;  // for the records held
      bool live = false;
    };
    std::vector<source> src(runs_.size() + 1);
    char* buf = nullptr;
    size_t cap = 0;
    auto advance = [&](size_t i) {
      source& s = src[i];
      if (i == runs_.size()) {
        s.live = s.next < keys_.size();
        if (s.live) {
          s.key = key(s.next);
          s.data = data(s.next);
          ++s.next;
        }
        return;
      }
      s.live = getdelim(&buf, &cap, '\0', s.f) > 0;
      if (s.live) {
        s.key = buf;
        s.live = getdelim(&buf, &cap, '\0', s.f) > 0;
        s.data = s.live ? buf : "";
      }
      if (!s.live && std::ferror(s.f))
        fatal_code(2, "cannot read back '%s': %s.", runs_[i].c_str(), std::strerror(errno));
    };
    for (size_t i = 0; i < runs_.size(); ++i) {
      src[i].f = std::fopen(runs_[i].c_str(), "rb");
      if (src[i].f == nullptr)
        fatal_code(2, "cannot read back '%s': %s.", runs_[i].c_str(), std::strerror(errno));
    }
    for (size_t i = 0; i < src.size(); ++i) advance(i);
    using item = std::pair<const std::string*, size_t>;
    auto later = [](const item& a, const item& b) {
      int c = a.first->compare(*b.first);
      return c != 0 ? c > 0 : a.second > b.second;
    };
    std::priority_queue<item, std::vector<item>, decltype(later)> heap(later);
    for (size_t i = 0; i < src.size(); ++i) {
      if (src[i].live)
        heap.emplace(&src[i].key, i);
    }
    while (!heap.empty()) {
      size_t i = heap.top().second;
      heap.pop();
      fn(src[i].key.c_str(), src[i].data.c_str());
      advance(i);
      if (src[i].live)
        heap.emplace(&src[i].key, i);
    }
    for (size_t i = 0; i < runs_.size(); ++i) std::fclose(src[i].f);
    free(buf);
  }

 private:
  static constexpr size_t kBlock = 4 << 20;

  // Writes the records held as one sorted run and lets them go.
  void spill() {
    sort();
    std::string path = spill_path_ + "." + std::to_string(runs_.size());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
      fatal_code(2, "cannot write '%s': %s.", path.c_str(), std::strerror(errno));
    runs_.push_back(path);
    for (size_t i = 0; i < keys_.size(); ++i) {
      const char* k = key(i);
      size_t kl = std::strlen(k);
      const char* d = k + kl + 1;
      std::fwrite(k, 1, kl + 1 + std::strlen(d) + 1, f);
    }
    if (std::fclose(f) != 0)
      fatal_code(2, "cannot write '%s': %s.", path.c_str(), std::strerror(errno));
    blocks_.clear();
    keys_.clear();
    keys_.shrink_to_fit();
    next_ = nullptr;
    left_ = 0;
    held_ = 0;
  }

  std::string spill_path_;
  size_t limit_ = 0;
  size_t held_ = 0;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  size_t left_ = 0;
  std::vector<const char*> keys_;
  std::vector<std::string> runs_;
};

// One file's grouped references and symbols (scan_uses_fn) made records of
// VREFS, VSYMS and asked, and the file's list of names.
void group_uses(std::string_view grouped, const std::string& path, store_file* f,
                record_list* ref_out, record_list* sym_out, record_list* asked_out) {
  f->names.clear();
  std::string key;
  const std::string id = store_id_text(f->id);
  each_line(grouped, [&](std::string_view line) {
    if (line.size() < 3 || line[1] != ' ')
      return;
    std::string_view rest = line.substr(2);
    size_t sp = rest.find(' ');
    if (line[0] != 'a' && sp == std::string_view::npos)
      return;
    std::string_view name = rest.substr(0, sp);
    key.assign(name);
    key += ' ';
    key += id;
    if (key.size() > static_cast<size_t>(DBOP_KEY_MAX)) {
      files_warn("a name of %zu bytes in '%s' is too long for a database key; skipped", name.size(),
                 path.c_str());
      return;
    }
    f->names.emplace_back(name);
    if (line[0] == 'r') {
      ref_out->add(key, rest.substr(sp + 1));
    } else if (line[0] == 's') {
      sym_out->add(key, rest.substr(sp + 1));
    } else {
      asked_out->add(key, "-");
    }
  });
  std::sort(f->names.begin(), f->names.end());
  f->names.erase(std::unique(f->names.begin(), f->names.end()), f->names.end());
}

dbop_handle* open_db(const char* path, int mode, int flags) {
  dbop_handle* h = dbop_open(path, mode, 0644, flags);
  if (h == nullptr)
    fail(mode == DBOP_CREATE ? "create" : "open", path);
  return h;
}

void close_synced(dbop_handle* h, const char* path) {
  dbop_close(h);
  if (!store_sync_path(path))
    fail("write", path);
}

void write_sorted(const char* path, record_list* recs, int flags) {
  dbop_handle* h = open_db(path, DBOP_CREATE, flags);
  recs->each_sorted([&](const char* k, const char* d) { dbop_put(h, k, d); });
  close_synced(h, path);
}

std::string in_new(const char* name) {
  std::string base = name;
  size_t slash = base.rfind('/');
  return std::string(STORE_NEW) + "/" +
         (slash == std::string::npos ? base : base.substr(slash + 1));
}

void write_list(const char* path, const std::vector<std::string>& files) {
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr)
    fail("write", path);
  for (const std::string& p : files) std::fwrite(p.c_str(), 1, p.size() + 1, f);
  if (std::fflush(f) != 0 || fsync(fileno(f)) != 0)
    fail("write", path);
  std::fclose(f);
}

std::vector<std::string> read_list(const char* path) {
  std::vector<std::string> out;
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr)
    return out;
  char* line = nullptr;
  size_t cap = 0;
  ssize_t n;
  while ((n = getdelim(&line, &cap, '\0', f)) > 0) {
    if (line[n - 1] == '\0')
      --n;
    if (n > 0)
      out.emplace_back(line, static_cast<size_t>(n));
  }
  free(line);
  std::fclose(f);
  return out;
}

// ---- the full build ----

// Scans `files` and writes a whole index into .vex/new, then moves it into
// place. Returns the exit status.
int build_full(const std::vector<std::string>& files, store_meta meta, int jobs) {
  std::error_code ec;
  std::filesystem::remove_all(STORE_NEW, ec);
  if (mkdir(STORE_NEW, 0755) != 0)
    fail("create", STORE_NEW);

  std::vector<store_file> fs(files.size());
  std::vector<char> keep(files.size(), 1);
  const int64_t t0 = now_ns();
  for (size_t i = 0; i < files.size(); ++i) {
    if (!files_stat(files[i].c_str(), &fs[i].sig))
      keep[i] = 0;  // the pass warns
    fs[i].racy = fs[i].sig.ctime_ns > t0 - kRacyNs || fs[i].sig.mtime_ns > t0 - kRacyNs;
  }
  record_list defs;
  if (!scan_defs(files, jobs, [&](size_t i, bool skipped, std::string_view tags) {
        if (skipped) {
          keep[i] = 0;
        } else {
          parse_defs(
              tags, files[i], [&](std::string_view k, std::string_view d) { defs.add(k, d); },
              &fs[i]);
        }
      }))
    return 2;
  step_done("definitions scanned");
  const std::string vdefs = in_new(STORE_VDEFS);
  write_sorted(vdefs.c_str(), &defs, DBOP_DUPKEYS);
  defs.release();
  step_done("VDEFS written");

  std::vector<std::string> kept;
  std::vector<store_file*> kept_f;
  for (size_t i = 0; i < files.size(); ++i) {
    if (!keep[i])
      continue;
    fs[i].id = static_cast<long>(kept.size());
    kept.push_back(files[i]);
    kept_f.push_back(&fs[i]);
  }
  // Past this many bytes of records a list is written out as a sorted run.
  // VEX_TEST_SPILL sets it for the tests, which make runs of a few records.
  const char* test_spill = std::getenv("VEX_TEST_SPILL");
  const size_t kSpill = test_spill ? std::strtoul(test_spill, nullptr, 10) : 32 << 20;
  record_list refs(std::string(STORE_NEW) + "/refs.run", kSpill);
  record_list syms(std::string(STORE_NEW) + "/syms.run", kSpill);
  record_list asked;
  // The bookkeeping goes straight into its databases, in path order: a
  // tree's names take far more room as strings. They are opened by the first
  // file's answer, after the workers were forked: a worker must never hold a
  // writer's handle.
  const std::string fp = in_new(STORE_FILES), ip = in_new(STORE_INFO), dp = in_new(STORE_IDS);
  dbop_handle *fh = nullptr, *ih = nullptr, *dh = nullptr;
  auto open_books = [&] {
    if (fh != nullptr)
      return;
    fh = open_db(fp.c_str(), DBOP_CREATE, 0);
    ih = open_db(ip.c_str(), DBOP_CREATE, 0);
    dh = open_db(dp.c_str(), DBOP_CREATE, 0);
  };
  if (!scan_uses(kept, jobs, vdefs, nullptr, [&](size_t i, bool skipped, std::string_view g) {
        store_file* f = kept_f[i];
        if (!skipped)
          group_uses(g, kept[i], f, &refs, &syms, &asked);
        open_books();
        dbop_put(fh, kept[i].c_str(), store_file_head(*f).c_str());
        dbop_put(ih, kept[i].c_str(), store_file_body(*f).c_str());
        dbop_put(dh, store_id_text(f->id).c_str(), kept[i].c_str());
        f->defs = {};
        f->names = {};
      }))
    return 2;
  open_books();
  close_synced(fh, fp.c_str());
  close_synced(ih, ip.c_str());
  close_synced(dh, dp.c_str());
  step_done("references and symbols scanned");
  write_sorted(in_new(STORE_VREFS).c_str(), &refs, DBOP_DUPKEYS);
  refs.release();
  step_done("VREFS written");
  write_sorted(in_new(STORE_VSYMS).c_str(), &syms, DBOP_DUPKEYS);
  syms.release();
  step_done("VSYMS written");
  write_sorted(in_new(STORE_ASKED).c_str(), &asked, DBOP_DUPKEYS);
  step_done("bookkeeping written");
  meta.next_id = static_cast<long>(kept.size());
  store_meta_write(in_new(STORE_META).c_str(), meta);
  if (meta.from_list)
    write_list(in_new(STORE_LIST).c_str(), files);
  store_sync_path(STORE_NEW);

  // Into place: readers wait meanwhile, and a crash in between leaves the
  // dirty marker, which makes the next command rebuild.
  int rlock = lock_take(STORE_RLOCK, true, LOCK_WAIT);
  store_mark_dirty();
  const char* targets[] = {STORE_VDEFS, STORE_VREFS, STORE_VSYMS, STORE_ASKED,
                           STORE_FILES, STORE_INFO,  STORE_IDS,   STORE_META};
  for (const char* t : targets) {
    if (std::rename(in_new(t).c_str(), t) != 0)
      fail("replace", t);
  }
  if (meta.from_list) {
    if (std::rename(in_new(STORE_LIST).c_str(), STORE_LIST) != 0)
      fail("replace", STORE_LIST);
  } else {
    unlink(STORE_LIST);
  }
  store_sync_path(".");
  store_clear_dirty();
  lock_drop(rlock);
  rmdir(STORE_NEW);
  return 0;
}

// ---- the update in place ----

struct old_file {
  store_file f;
  bool body = false;  // f.defs and f.names loaded
};

// Deletes the definition records of `path` for the (line, name) list `defs`.
void delete_defs(dbop_handle* h, const std::string& path,
                 const std::vector<std::pair<int, std::string>>& defs) {
  std::map<std::string, std::vector<std::string>> prefixes;  // name -> record starts
  for (const auto& [line, name] : defs) {
    char buf[64];
    std::snprintf(buf, sizeof buf, " %4d ", line);
    std::string pre = name;
    if (pre.size() < 16)
      pre.append(16 - pre.size(), ' ');
    pre += buf;
    pre += path;
    if (path.size() < 16)
      pre.append(16 - path.size(), ' ');
    pre += ' ';
    prefixes[name].push_back(std::move(pre));
  }
  for (auto& [name, pres] : prefixes) {
    std::multiset<std::string> want(pres.begin(), pres.end());
    for (const char* d = dbop_first(h, name.c_str(), nullptr, 0); d != nullptr; d = dbop_next(h)) {
      for (auto it = want.begin(); it != want.end(); ++it) {
        if (std::strncmp(d, it->c_str(), it->size()) == 0) {
          dbop_delete(h, nullptr);
          want.erase(it);
          break;
        }
      }
      if (want.empty())
        break;
    }
  }
}

// Paths of the files with a record under "NAME " in a uses database
// (VREFS, VSYMS, asked), added to `out`; `paths` maps file numbers to paths.
void paths_of_name(dbop_handle* h, const std::string& name,
                   const std::unordered_map<std::string, std::string>& paths,
                   std::unordered_set<std::string>* out) {
  std::string pre = name + " ";
  std::string n, id;
  for (const char* k = dbop_first(h, pre.c_str(), nullptr, DBOP_BY_PREFIX | DBOP_KEYS_ONLY);
       k != nullptr; k = dbop_next(h)) {
    if (!store_use_key_split(k, &n, &id) || n != name)
      continue;
    auto it = paths.find(id);
    if (it != paths.end())
      out->insert(it->second);
  }
}

int update_in_place(const std::vector<std::string>& files, store_meta meta, int jobs,
                    bool* too_big) {
  *too_big = false;
  // The files as indexed.
  std::map<std::string, old_file> old;
  {
    dbop_handle* fh = dbop_open(STORE_FILES, DBOP_READ, 0, DBOP_OWN_FILE);
    if (fh == nullptr) {
      *too_big = true;
      return 0;
    }
    for (const char* d = dbop_first(fh, nullptr, nullptr, DBOP_KEYS_ONLY); d != nullptr;
         d = dbop_next(fh)) {
      old_file o;
      if (!store_file_parse_head(dbop_current_data(fh), &o.f)) {
        dbop_close(fh);
        *too_big = true;
        return 0;
      }
      old.emplace(d, std::move(o));
    }
    dbop_close(fh);
  }
  const int64_t t0 = now_ns();
  std::vector<std::string> scan;  // new and changed
  std::vector<store_file> scan_f;
  std::vector<std::string> gone;  // deleted (and vanished)
  std::set<std::string> present;
  for (const std::string& p : files) {
    files_sig sig;
    if (!files_stat(p.c_str(), &sig))
      continue;  // vanished since the walk: as if deleted
    present.insert(p);
    auto it = old.find(p);
    if (it != old.end() && !it->second.f.racy &&
        std::memcmp(&sig, &it->second.f.sig, sizeof sig) == 0)
      continue;
    store_file f;
    f.sig = sig;
    f.racy = sig.ctime_ns > t0 - kRacyNs || sig.mtime_ns > t0 - kRacyNs;
    f.id = it != old.end() ? it->second.f.id : meta.next_id++;
    scan.push_back(p);
    scan_f.push_back(std::move(f));
  }
  for (const auto& [p, o] : old) {
    if (!present.count(p))
      gone.push_back(p);
  }
  const size_t limit = std::max(kUpdateLimitMin, files.size() / 4);
  if (scan.size() + gone.size() > limit) {
    *too_big = true;
    return 0;
  }
  if (scan.empty() && gone.empty())
    return 0;

  // Old bodies of the changed and deleted files.
  dbop_handle* info = open_db(STORE_INFO, DBOP_READ, 0);
  auto load_body = [&](const std::string& p) -> old_file* {
    auto it = old.find(p);
    if (it == old.end())
      return nullptr;
    if (!it->second.body) {
      const char* d = dbop_get(info, p.c_str());
      if (d == nullptr || !store_file_parse_body(d, &it->second.f))
        return nullptr;
      it->second.body = true;
    }
    return &it->second;
  };
  bool damaged = false;
  for (const std::string& p : scan) {
    if (old.count(p) && load_body(p) == nullptr)
      damaged = true;
  }
  for (const std::string& p : gone) {
    if (load_body(p) == nullptr)
      damaged = true;
  }
  if (damaged) {
    dbop_close(info);
    *too_big = true;
    return 0;
  }

  // Definitions of the new and changed files.
  std::vector<std::vector<record>> new_defs(scan.size());
  std::vector<char> scan_ok(scan.size(), 1);
  if (!scan_defs(scan, jobs, [&](size_t i, bool skipped, std::string_view tags) {
        if (skipped) {
          scan_ok[i] = 0;
        } else {
          parse_defs(
              tags, scan[i],
              [&](std::string_view k, std::string_view d) { new_defs[i].emplace_back(k, d); },
              &scan_f[i]);
        }
      })) {
    dbop_close(info);
    return 2;
  }
  // A file that could not be read is dropped as if deleted.
  for (size_t i = 0; i < scan.size(); ++i) {
    if (!scan_ok[i] && old.count(scan[i]))
      gone.push_back(scan[i]);
  }

  // Names whose being defined changes.
  std::unordered_map<std::string, long> delta;
  for (size_t i = 0; i < scan.size(); ++i) {
    auto it = old.find(scan[i]);
    if (it != old.end() && scan_ok[i]) {
      for (const auto& d : it->second.f.defs) --delta[d.second];
    }
    for (const auto& d : scan_f[i].defs) ++delta[d.second];
  }
  for (const std::string& p : gone) {
    for (const auto& d : old[p].f.defs) --delta[d.second];
  }
  std::unordered_map<std::string, bool> flips;
  {
    dbop_handle* vd = open_db(STORE_VDEFS, DBOP_READ, 0);
    for (const auto& [name, dl] : delta) {
      if (dl == 0)
        continue;
      long count = 0;
      for (const char* d = dbop_first(vd, name.c_str(), nullptr, 0); d != nullptr;
           d = dbop_next(vd))
        ++count;
      bool before = count > 0, after = count + dl > 0;
      if (before != after)
        flips[name] = after;
    }
    dbop_close(vd);
  }

  // Files to scan for references and symbols: the new and changed ones, and
  // those that asked about a name whose answer changed.
  std::set<std::string> gone_set(gone.begin(), gone.end());
  std::unordered_set<std::string> affected;
  if (!flips.empty()) {
    dbop_handle* vr = open_db(STORE_VREFS, DBOP_READ, 0);
    dbop_handle* vs = open_db(STORE_VSYMS, DBOP_READ, 0);
    dbop_handle* va = open_db(STORE_ASKED, DBOP_READ, 0);
    std::unordered_map<std::string, std::string> paths;
    for (const auto& [p, o] : old) paths.emplace(store_id_text(o.f.id), p);
    for (const auto& [name, after] : flips) {
      paths_of_name(vr, name, paths, &affected);
      paths_of_name(vs, name, paths, &affected);
      paths_of_name(va, name, paths, &affected);
    }
    dbop_close(vr);
    dbop_close(vs);
    dbop_close(va);
  }
  std::vector<std::string> uses;
  std::vector<store_file*> uses_f;
  std::map<std::string, store_file> rescanned_old;  // unchanged files scanned again
  for (size_t i = 0; i < scan.size(); ++i) {
    if (scan_ok[i]) {
      uses.push_back(scan[i]);
      uses_f.push_back(&scan_f[i]);
    }
  }
  std::set<std::string> in_scan(scan.begin(), scan.end());
  std::vector<std::string> extra(affected.begin(), affected.end());
  std::sort(extra.begin(), extra.end());
  for (const std::string& p : extra) {
    if (in_scan.count(p) || gone_set.count(p) || !old.count(p))
      continue;
    old_file* o = load_body(p);
    if (o == nullptr) {
      dbop_close(info);
      *too_big = true;
      return 0;
    }
    rescanned_old[p] = o->f;
  }
  dbop_close(info);
  for (auto& [p, f] : rescanned_old) {
    uses.push_back(p);
    uses_f.push_back(&f);
  }
  if (uses.size() + gone.size() > limit) {
    *too_big = true;
    return 0;
  }
  if (verbose)
    std::fprintf(stderr,
                 "vex: update: %zu new or changed, %zu removed, %zu scanned again for %zu names\n",
                 scan.size(), gone.size(), rescanned_old.size(), flips.size());
  std::vector<store_file> new_uses(uses.size());
  record_list refs, syms, asked;
  std::vector<char> uses_ok(uses.size(), 1);
  for (size_t i = 0; i < uses.size(); ++i) {
    new_uses[i].id = uses_f[i]->id;
  }
  if (!scan_uses(uses, jobs, STORE_VDEFS, &flips, [&](size_t i, bool skipped, std::string_view g) {
        if (skipped) {
          uses_ok[i] = 0;
        } else {
          group_uses(g, uses[i], &new_uses[i], &refs, &syms, &asked);
        }
      }))
    return 2;

  // Everything is known: change the databases in place, readers held off, the
  // dirty marker up until all is written back.
  int rlock = lock_take(STORE_RLOCK, true, LOCK_WAIT);
  store_mark_dirty();
  // VDEFS is read by vexscan -r and vexdb, which know nothing of the marker:
  // it is changed through a copy renamed in whole. The other files are vex's
  // own and change in place, the marker standing for them until written back.
  dbop_handle* vd = open_db(STORE_VDEFS, DBOP_MODIFY, DBOP_DUPKEYS);
  dbop_handle* vr = open_db(STORE_VREFS, DBOP_MODIFY, DBOP_DUPKEYS | DBOP_OWN_FILE);
  dbop_handle* vs = open_db(STORE_VSYMS, DBOP_MODIFY, DBOP_DUPKEYS | DBOP_OWN_FILE);
  dbop_handle* va = open_db(STORE_ASKED, DBOP_MODIFY, DBOP_DUPKEYS | DBOP_OWN_FILE);
  dbop_handle* fh = open_db(STORE_FILES, DBOP_MODIFY, DBOP_OWN_FILE);
  dbop_handle* ih = open_db(STORE_INFO, DBOP_MODIFY, DBOP_OWN_FILE);
  dbop_handle* idh = open_db(STORE_IDS, DBOP_MODIFY, DBOP_OWN_FILE);
  auto drop_uses = [&](const store_file& f) {
    for (const std::string& n : f.names) {
      std::string k = store_use_key(n, f.id);
      dbop_delete(vr, k.c_str());
      dbop_delete(vs, k.c_str());
      dbop_delete(va, k.c_str());
      scan_pause_point("write");
    }
  };
  for (const std::string& p : gone) {
    const store_file& f = old[p].f;
    delete_defs(vd, p, f.defs);
    drop_uses(f);
    dbop_delete(fh, p.c_str());
    dbop_delete(ih, p.c_str());
    dbop_delete(idh, store_id_text(f.id).c_str());
  }
  for (size_t i = 0; i < scan.size(); ++i) {
    if (!scan_ok[i])
      continue;
    auto it = old.find(scan[i]);
    if (it != old.end())
      delete_defs(vd, scan[i], it->second.f.defs);
    for (const record& r : new_defs[i]) {
      dbop_put(vd, r.first.c_str(), r.second.c_str());
      scan_pause_point("write");
    }
  }
  for (size_t i = 0; i < uses.size(); ++i) {
    auto it = old.find(uses[i]);
    if (it != old.end() && it->second.body)
      drop_uses(it->second.f);
    store_file f = *uses_f[i];
    f.names = uses_ok[i] ? new_uses[i].names : std::vector<std::string>();
    dbop_put(fh, uses[i].c_str(), store_file_head(f).c_str());
    dbop_put(ih, uses[i].c_str(), store_file_body(f).c_str());
    dbop_put(idh, store_id_text(f.id).c_str(), uses[i].c_str());
  }
  for (size_t i = 0; i < refs.size(); ++i) {
    dbop_put(vr, refs.key(i), refs.data(i));
    scan_pause_point("write");
  }
  for (size_t i = 0; i < syms.size(); ++i) {
    dbop_put(vs, syms.key(i), syms.data(i));
    scan_pause_point("write");
  }
  for (size_t i = 0; i < asked.size(); ++i) dbop_put(va, asked.key(i), asked.data(i));
  close_synced(vd, STORE_VDEFS);
  scan_pause_point("close");
  close_synced(vr, STORE_VREFS);
  scan_pause_point("close");
  close_synced(vs, STORE_VSYMS);
  scan_pause_point("close");
  close_synced(va, STORE_ASKED);
  scan_pause_point("close");
  close_synced(fh, STORE_FILES);
  scan_pause_point("close");
  close_synced(ih, STORE_INFO);
  scan_pause_point("close");
  close_synced(idh, STORE_IDS);
  std::string tmp = std::string(STORE_META) + ".tmp";
  store_meta_write(tmp.c_str(), meta);
  if (std::rename(tmp.c_str(), STORE_META) != 0)
    fail("replace", STORE_META);
  if (meta.from_list) {
    std::string lt = std::string(STORE_LIST) + ".tmp";
    write_list(lt.c_str(), files);
    if (std::rename(lt.c_str(), STORE_LIST) != 0)
      fail("replace", STORE_LIST);
  }
  store_clear_dirty();
  lock_drop(rlock);
  return 0;
}

int jobs_or_cores(int jobs) {
  if (jobs > 0)
    return jobs;
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

// The whole run with the writer lock held.
int build_locked(const index_options& opt, bool must_exist, bool repair) {
  store_meta old_meta;
  const bool have_meta = store_meta_read(STORE_META, &old_meta);
  const bool dirty = access(STORE_DIRTY, F_OK) == 0;
  if (must_exist && !have_meta && !dirty) {
    std::fprintf(stderr, "vex: no index here; run vex index first.\n");
    return 2;
  }
  if (repair && !dirty)
    return 0;  // someone repaired it meanwhile
  store_meta meta;
  meta.langmap = !opt.langmap.empty() ? opt.langmap
                 : have_meta          ? old_meta.langmap
                                      : std::string(DEFAULT_LANGMAP);
  if (!langmap_parse(meta.langmap.c_str())) {
    std::fprintf(stderr, "vex: syntax error in --langmap option.\n");
    return 2;
  }
  meta.notfunction = store_hash_file(".notfunction");
  if (file_test("r", ".notfunction"))
    notfunction_load(".notfunction");
  meta.from_list = opt.files_from || (!opt.files_from && must_exist && old_meta.from_list);
  if (repair)
    meta.from_list = have_meta && old_meta.from_list;
  meta.next_id = old_meta.next_id;
  // vex index scans with --modern unless --classic is given; an update, and
  // a repair, keep the rules the index was made with.
  meta.modern = (must_exist || repair) && have_meta ? old_meta.modern : !opt.classic;
  opt_modern = meta.modern ? 1 : 0;

  std::vector<std::string> files;
  if (opt.files_from) {
    FILE* in = opt.list_path == "-" ? stdin : std::fopen(opt.list_path.c_str(), "rb");
    if (in == nullptr) {
      std::fprintf(stderr, "vex: cannot read '%s': %s.\n", opt.list_path.c_str(),
                   std::strerror(errno));
      return 2;
    }
    std::string cwd;
    if (!files_cwd(&cwd))
      fail("read", ".");
    files = files_read_list(in, opt.nul, cwd);
    if (in != stdin)
      std::fclose(in);
  } else if (meta.from_list) {
    files = read_list(STORE_LIST);
    std::vector<std::string> known;
    for (const std::string& p : files) {
      if (files_has_language(p))
        known.push_back(p);
    }
    files.swap(known);
  } else {
    files = files_walk();
  }
  const int jobs = jobs_or_cores(opt.jobs);
  const bool same = have_meta && !dirty && !opt.full && old_meta.langmap == meta.langmap &&
                    old_meta.notfunction == meta.notfunction && old_meta.modern == meta.modern;
  if (dirty && !repair)
    std::fprintf(stderr, "vex: the last update of this index was interrupted; rebuilding it.\n");
  if (same) {
    bool too_big = false;
    int status = update_in_place(files, meta, jobs, &too_big);
    if (!too_big)
      return status;
  }
  if (verbose)
    std::fprintf(stderr, "vex: full build of %zu files\n", files.size());
  return build_full(files, meta, jobs);
}

}  // namespace

int index_build(const index_options& opt, bool must_exist) {
  if (mkdir(STORE_DIR, 0755) != 0 && errno != EEXIST)
    fail("create", STORE_DIR);
  int wlock = lock_take(STORE_LOCK, true, opt.no_wait ? LOCK_NO_WAIT : LOCK_WAIT);
  if (wlock < 0) {
    std::fprintf(
        stderr,
        "vex: another index or update is running in this directory; not waiting (--no-wait).\n");
    return 2;
  }
  scan_progress_setup(opt.quiet);
  verbose = opt.verbose;
  // The record blocks come and go by the megabyte: straight from mmap, so
  // that a freed block goes back to the system instead of leaving a hole in
  // the heap under the small strings allocated meanwhile.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  int status = build_locked(opt, must_exist, false);
  lock_drop(wlock);
  return status;
}

int index_repair() {
  int wlock = lock_take(STORE_LOCK, true, LOCK_WAIT);
  std::fprintf(stderr, "vex: the last update of this index was interrupted; rebuilding it.\n");
  scan_progress_setup(false);
  index_options opt;
  int status = build_locked(opt, false, true);
  lock_drop(wlock);
  return status;
}
