#include "vex/build.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <tuple>

#include "common/message.h"
#include "vex/codec.h"
#include "vex/extsort.h"
#include "vex/files.h"
#include "vex/heap.h"
#include "vex/lock.h"
#include "vex/names.h"
#include "vex/part.h"
#include "vex/pause.h"
#include "vex/progress.h"
#include "vex/scan.h"
#include "vex/sql.h"
#include "vex/vdefs.h"

namespace {

// VDEFS records a worker keeps in memory before it writes them out sorted;
// VEX_TEST_SPILL sets it for the tests, which so make runs of a few records.
size_t vdefs_memory() {
  const char* v = std::getenv("VEX_TEST_SPILL");
  return v != nullptr ? std::strtoul(v, nullptr, 10) : size_t{32} << 20;
}
// A part holds at least this many files: a small tree is one part.
// VEX_TEST_PART_FILES sets it for the tests, which make small trees of many
// parts.
size_t part_min_files() {
  const char* v = std::getenv("VEX_TEST_PART_FILES");
  return v != nullptr ? std::max<size_t>(1, std::strtoul(v, nullptr, 10)) : 64;
}

// Files per chunk: VEX_TEST_CHUNK sets it for the tests, which so have
// names in many chunks of a small tree.
int64_t chunk_files() {
  const char* v = std::getenv("VEX_TEST_CHUNK");
  return v != nullptr ? std::max<int64_t>(1, std::strtoll(v, nullptr, 10)) : CODEC_CHUNK;
}

// What a worker tells the parent over its pipe, one fixed-size message at a
// time (atomic on a pipe).
struct message {
  char type;  // 'V' the VDEFS run is written, 'E' the part is committed
  uint32_t index;
};

// Where each worker stands, in memory shared with the parent: the file being
// scanned (so that the parent knows which one a dead worker stopped on) and
// the files and bytes done (the progress line). Written by the worker only.
// Set by the first of the workers and the parent to report an error: the
// others fail for the same cause (a full disk) and keep quiet. In memory
// shared across the fork.
std::atomic<bool>* error_told = nullptr;

bool first_error() { return error_told == nullptr || !error_told->exchange(true); }

struct worker_state {
  std::atomic<int64_t> scanning{-1};
  std::atomic<int64_t> files_done{0};
  std::atomic<int64_t> bytes_done{0};
};

struct file_in {
  files_sig sig;
  bool racy = false;
  bool skip = false;  // left out: cannot be stat'ed, or its scan ended a worker
};

// The work a file gives its worker, as bytes. Measured on the kernel, a
// part of generated register headers (one definition a line, nothing to
// look up) finished its scan well before parts of the same bytes of code
// when bytes alone were counted, and well after them when a header byte
// counted 0.4 of a byte of code; every file costs a little for its row,
// record and run.
double file_work(const std::string& path, const file_in& f) {
  constexpr double kHeaderByte = 0.7, kFile = 1024;
  const bool header = path.size() > 2 && path.compare(path.size() - 2, 2, ".h") == 0;
  return static_cast<double>(f.sig.size) * (header ? kHeaderByte : 1.0) + kFile;
}

// The parts: where each begins in the sorted list, cut so that each holds
// about the same work.
std::vector<size_t> cut_parts(const std::vector<std::string>& paths, const std::vector<file_in>& in,
                              int jobs) {
  const size_t n = in.size();
  size_t parts = static_cast<size_t>(std::clamp(jobs, 1, STORE_PARTS_MAX));
  parts = std::max<size_t>(1, std::min(parts, n / part_min_files()));
  double total = 0;
  for (size_t i = 0; i < n; ++i) total += file_work(paths[i], in[i]);
  std::vector<size_t> starts = {0};
  double acc = 0;
  for (size_t i = 0; i < n && starts.size() < parts; ++i) {
    acc += file_work(paths[i], in[i]);
    if (acc >= total * static_cast<double>(starts.size()) / static_cast<double>(parts) && i + 1 < n)
      starts.push_back(i + 1);
  }
  return starts;
}

void send(int fd, char type, size_t index) {
  message m{type, static_cast<uint32_t>(index)};
  while (write(fd, &m, sizeof m) < 0 && errno == EINTR) {
  }
}

// "NAME\0" followed by big-endian numbers: a run key that sorts by name, then
// by the numbers.
std::string ordered_key(std::string_view name, std::initializer_list<uint32_t> order) {
  std::string k(name);
  k.push_back('\0');
  for (uint32_t v : order) {
    for (int s = 24; s >= 0; s -= 8) k.push_back(static_cast<char>(v >> s));
  }
  return k;
}

[[noreturn]] void worker_failed(sql_db& db, const char* what) {
  if (db.failed())
    fatal("cannot write '%s': %s.", what,
          db.sys_errno() != 0 ? std::strerror(db.sys_errno()) : db.what().c_str());
  fatal("cannot write '%s': %s.", what, std::strerror(errno));
}

// The postings of the chunk being built. Each file's names come sorted
// from its scan: they are kept per file, as a run of (name, entry), and the
// runs merged when the worker passes on to the next chunk, so that the rows
// go out in name order, each name's entries in file order, without a table
// of every name of the chunk.
class chunk_builder {
 public:
  // Starts the run of file `file`, which comes after every file added.
  void begin(int64_t file) { runs_.push_back({file, {}}); }
  // Adds a name to the current run: the file's entry for it, without the
  // file number (the merge prefixes each with its step from the last).
  void add(std::string_view name, bool used, bool called, std::span<const post_def> defs) {
    std::string& r = runs_.back().bytes;
    codec_put_str(&r, name);
    tail_.clear();
    codec_post_append(&tail_, 0, 0, used, called, defs);
    codec_put_str(&r, std::string_view(tail_).substr(1));  // without the step byte (0)
  }
  // Writes the rows of `chunk` to `out` (key "NAME\0" and the chunk number,
  // big-endian, value the row's data) and starts the next chunk empty.
  void write(extsort_run_writer& w, int64_t chunk) {
    struct cursor {
      codec_reader r;
      int64_t file;
      std::string_view name, tail;
      bool next() {
        if (r.at_end())
          return false;
        name = r.str();
        tail = r.str();
        return r.ok();
      }
    };
    std::vector<cursor> cs;
    for (run& x : runs_) {
      cursor c{codec_reader(x.bytes), x.file, {}, {}};
      if (c.next())
        cs.push_back(c);
    }
    // A heap of the cursors by (name, file): the file breaks ties, so each
    // name's entries come in file order.
    auto later = [&](size_t a, size_t b) {
      const int c = cs[a].name.compare(cs[b].name);
      return c != 0 ? c > 0 : cs[a].file > cs[b].file;
    };
    std::vector<size_t> heap;
    for (size_t i = 0; i < cs.size(); ++i) heap.push_back(i);
    std::make_heap(heap.begin(), heap.end(), later);
    std::string name, data;
    int64_t last = 0;
    auto flush = [&]() { w.add(ordered_key(name, {static_cast<uint32_t>(chunk)}), data); };
    bool any = false;
    while (!heap.empty()) {
      std::pop_heap(heap.begin(), heap.end(), later);
      cursor& c = cs[heap.back()];
      if (!any || c.name != name) {
        if (any)
          flush();
        any = true;
        name.assign(c.name);
        data.clear();
        last = 0;
      }
      codec_put(&data, static_cast<uint64_t>(c.file - last));
      data.append(c.tail);
      last = c.file;
      if (c.next())
        std::push_heap(heap.begin(), heap.end(), later);
      else
        heap.pop_back();
    }
    if (any)
      flush();
    runs_.clear();
  }

 private:
  struct run {
    int64_t file;
    std::string bytes;
  };
  std::vector<run> runs_;
  std::string tail_;
};

// Writes the rows of `table` from the runs of its chunks, in (name, chunk)
// order, and removes the runs.
bool write_table(part_writer& w, const char* table, const std::vector<std::string>& runs) {
  const bool ok = extsort_merge(runs, [&](std::string_view k, std::string_view v) {
    const size_t nul = k.size() - 5;  // "NAME\0" and four bytes of chunk
    uint32_t chunk = 0;
    for (size_t i = nul + 1; i < k.size(); ++i)
      chunk = chunk << 8 | static_cast<unsigned char>(k[i]);
    w.add_posting(table, k.substr(0, nul), chunk, v);
  });
  for (const std::string& r : runs) unlink(r.c_str());
  return ok;
}

// The worker of part `k`: files [lo, hi) of `paths`. Never returns.
[[noreturn]] void part_worker(int k, const std::vector<std::string>& paths,
                              const std::vector<file_in>& in, size_t lo, size_t hi,
                              const std::string& dir, int out, worker_state* state, int64_t chunk) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // Buffers the size of a large file come and go with every file: kept in
  // the heap rather than mapped and unmapped each time.
  heap_keep_freed();
  const std::string db_path = store_part_path(dir, k);
  const std::string stem = dir + "/run." + std::to_string(k);
  unlink(db_path.c_str());
  sql_db db;
  // A build is thrown away if it fails: no journal, one sync at the end.
  db.open(db_path, SQL_CREATE);
  db.exec(
      "PRAGMA main.journal_mode=OFF; PRAGMA main.synchronous=OFF;"
      " PRAGMA main.cache_size=-32768;");
  part_create(db, "main");
  db.exec("BEGIN");
  if (db.failed())
    worker_failed(db, db_path.c_str());
  part_writer w(db, "main");
  chunk_builder posts, incls;
  std::vector<std::string> post_runs, incl_runs;
  // Writes the rows of one chunk as a run of each table.
  auto chunk_done = [&](int64_t c) {
    for (auto [b, runs, what] :
         {std::tuple{&posts, &post_runs, ".post."}, std::tuple{&incls, &incl_runs, ".incl."}}) {
      extsort_run_writer rw;
      runs->push_back(stem + what + std::to_string(c));
      if (!rw.open(runs->back()))
        return false;
      b->write(rw, c);
      if (!rw.close())
        return false;
    }
    return true;
  };
  extsort vdefs(stem + ".vdefs", vdefs_memory());
  scan_result res;
  uint32_t id = 0;
  for (size_t i = lo; i < hi; ++i) {
    if (in[i].skip)
      continue;
    if (id % chunk == 0 && id > 0 && !chunk_done(id / chunk - 1))
      worker_failed(db, (stem + ".chunk").c_str());
    state->scanning.store(static_cast<int64_t>(i));
    if (scan_one(paths[i], &res)) {
      part_file f;
      f.id = id;
      f.path = paths[i];
      f.sig = in[i].sig;
      f.racy = in[i].racy;
      if (!w.put_file(f, codec_file_encode(res.rec)))
        worker_failed(db, db_path.c_str());
      posts.begin(id);
      for (const scan_post& p : res.posts)
        posts.add(p.name, p.used, p.called,
                  std::span<const post_def>(res.post_defs).subspan(p.first, p.count));
      std::vector<std::string_view> keys;
      for (const file_include& inc : res.rec.includes) keys.push_back(codec_include_key(inc.path));
      std::sort(keys.begin(), keys.end());
      keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
      incls.begin(id);
      for (std::string_view key : keys) incls.add(key, false, false, {});
      uint32_t seq = 0;
      for (auto& [key, line] : res.vdefs) {
        if (!vdefs_key_fits(key)) {
          warning("a name of %zu bytes in '%s' is too long for VDEFS; left out of it", key.size(),
                  paths[i].c_str());
          continue;
        }
        vdefs.add(ordered_key(key, {static_cast<uint32_t>(k), id, seq++}), line);
      }
      ++id;
    }
    state->scanning.store(-1);
    state->files_done.fetch_add(1);
    state->bytes_done.fetch_add(in[i].sig.size);
  }
  if (!vdefs.write_run(stem + ".vdefs.run"))
    fatal("cannot write '%s': %s.", (stem + ".vdefs.run").c_str(), std::strerror(errno));
  send(out, 'V', 0);
  if (id > 0 && !chunk_done((id - 1) / chunk))
    worker_failed(db, (stem + ".chunk").c_str());
  // The chunks' rows merged by name: the tables are keyed by name, then chunk.
  if (!write_table(w, "post", post_runs) || !write_table(w, "incl", incl_runs) || !w.finish())
    worker_failed(db, db_path.c_str());
  db.exec("COMMIT");
  if (db.failed())
    worker_failed(db, db_path.c_str());
  db.close();
  if (!store_sync_path(db_path.c_str()))
    fatal("cannot write '%s': %s.", db_path.c_str(), std::strerror(errno));
  send(out, 'E', 0);
  std::fflush(stderr);
  _exit(0);
}

struct worker {
  std::chrono::steady_clock::time_point start;  // for -v
  pid_t pid = -1;
  int fd = -1;
  size_t lo = 0, hi = 0;
  worker_state* state = nullptr;           // shared with the process
  int64_t files_seen = 0, bytes_seen = 0;  // of its progress, shown so far
  bool vdefs = false;                      // its VDEFS run is written
  bool done = false;                       // committed
};

// Shows what the workers have done since the last look; the tests' pause
// point "scan" counts the files.
void show_progress(std::vector<worker>& ws) {
  for (worker& w : ws) {
    const int64_t files = w.state->files_done.load(), bytes = w.state->bytes_done.load();
    for (; w.files_seen < files; ++w.files_seen) {
      progress_step(static_cast<double>(bytes - w.bytes_seen));
      w.bytes_seen = bytes;
      pause_point("scan");
    }
  }
}

// Starts (or starts again) the worker of part k.
void start_worker(worker& w, int k, const std::vector<std::string>& paths,
                  const std::vector<file_in>& in, const std::string& dir, int64_t chunk) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0)
    fatal("cannot start a worker: %s.", std::strerror(errno));
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0)
    fatal("cannot start a worker: %s.", std::strerror(errno));
  if (pid == 0) {
    close(p[0]);
    part_worker(k, paths, in, w.lo, w.hi, dir, p[1], w.state, chunk);
  }
  close(p[1]);
  w.start = std::chrono::steady_clock::now();
  w.pid = pid;
  w.fd = p[0];
  w.vdefs = w.done = false;
}

void stop_workers(std::vector<worker>& ws) {
  for (worker& w : ws) {
    if (w.pid > 0) {
      kill(w.pid, SIGKILL);
      waitpid(w.pid, nullptr, 0);
      w.pid = -1;
    }
    if (w.fd >= 0)
      close(w.fd);
    w.fd = -1;
  }
}

// Runs the workers to their end; once every part's VDEFS run is written,
// calls `merge` while the workers go on writing their postings. False when a
// worker failed other than on a file's scan (its message written).
template <class F>
bool run_workers(std::vector<worker>& ws, const std::vector<std::string>& paths,
                 std::vector<file_in>& in, const std::string& dir, int64_t chunk, F merge) {
  for (size_t k = 0; k < ws.size(); ++k)
    start_worker(ws[k], static_cast<int>(k), paths, in, dir, chunk);
  bool merged = false;
  for (;;) {
    if (!merged &&
        std::all_of(ws.begin(), ws.end(), [](const worker& w) { return w.vdefs || w.done; })) {
      merged = true;
      if (!merge()) {
        stop_workers(ws);
        return false;
      }
    }
    std::vector<pollfd> pfds;
    std::vector<size_t> who;
    for (size_t k = 0; k < ws.size(); ++k) {
      if (ws[k].fd >= 0) {
        pfds.push_back({ws[k].fd, POLLIN, 0});
        who.push_back(k);
      }
    }
    if (pfds.empty())
      return true;
    // Woken by a message or an end, or every tenth of a second for progress.
    if (poll(pfds.data(), pfds.size(), 100) < 0) {
      if (errno == EINTR)
        continue;
      fatal("cannot wait for the workers: %s.", std::strerror(errno));
    }
    show_progress(ws);
    for (size_t j = 0; j < pfds.size(); ++j) {
      if (pfds[j].revents == 0)
        continue;
      worker& w = ws[who[j]];
      message m;
      const ssize_t n = read(w.fd, &m, sizeof m);
      if (n == static_cast<ssize_t>(sizeof m)) {
        if (m.type == 'V') {
          w.vdefs = true;
        } else if (m.type == 'E') {
          w.done = true;
          const double secs =
              std::chrono::duration<double>(std::chrono::steady_clock::now() - w.start).count();
          const std::string what = "part " + std::to_string(who[j]) + " written (" +
                                   std::to_string(w.hi - w.lo) + " files, " +
                                   std::to_string(static_cast<int>(secs * 1000)) + " ms)";
          progress_verbose(what.c_str());
        }
        continue;
      }
      if (n < 0 && errno == EINTR)
        continue;
      // The worker's end: reap it.
      close(w.fd);
      w.fd = -1;
      int status = 0;
      waitpid(w.pid, &status, 0);
      w.pid = -1;
      if (w.done && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        continue;
      const int64_t bad = w.state->scanning.load();
      if (bad >= 0 && !w.vdefs) {
        // The scanner stopped on this file (its message is above): the part
        // is done again without it.
        in[bad].skip = true;
        error_told->store(false);  // the scanner's message told of that file only
        warning("the scanner stopped on '%s'; skipped", paths[bad].c_str());
        w.state->scanning.store(-1);
        start_worker(w, static_cast<int>(who[j]), paths, in, dir, chunk);
        continue;
      }
      // A worker that failed has said why; one ended by a signal could not.
      if (WIFSIGNALED(status))
        report_error("a worker of the build was ended by signal %d (%s).", WTERMSIG(status),
                     strsignal(WTERMSIG(status)));
      stop_workers(ws);
      return false;
    }
  }
}

}  // namespace

int build_full(const files_tree& tree, store_meta meta, int jobs) {
  const std::vector<files_tree::file> files = tree.slice("", nullptr);
  std::vector<std::string> paths;
  paths.reserve(files.size());
  std::vector<file_in> in(files.size());
  double bytes = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    paths.emplace_back(files[i].path);
    if (!files[i].present) {
      in[i].skip = true;  // no regular file, or gone before it was looked at: say why
      files_sig ignored;
      errno = 0;
      const bool regular = files_stat(paths[i].c_str(), &ignored);
      warning("cannot read '%s': %s; skipped", paths[i].c_str(),
              regular || errno == 0 ? "not a regular file" : std::strerror(errno));
      continue;
    }
    in[i].sig = files[i].sig;
    in[i].racy = files_racy(in[i].sig, tree.start_ns());
    bytes += static_cast<double>(in[i].sig.size);
  }
  const std::vector<size_t> starts = cut_parts(paths, in, jobs);
  meta.bounds.clear();
  std::vector<worker> ws(starts.size());
  for (size_t k = 0; k < starts.size(); ++k) {
    meta.bounds.push_back(k == 0 ? std::string() : paths[starts[k]]);
    ws[k].lo = starts[k];
    ws[k].hi = k + 1 < starts.size() ? starts[k + 1] : paths.size();
  }
  // The workers' states and the one error flag, in memory the forked
  // workers share with this process.
  const size_t shared_size = sizeof(worker_state) * ws.size() + sizeof(std::atomic<bool>);
  void* shared =
      mmap(nullptr, shared_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED)
    fatal("cannot start the workers: %s.", std::strerror(errno));
  for (size_t k = 0; k < ws.size(); ++k)
    ws[k].state = new (static_cast<worker_state*>(shared) + k) worker_state;
  error_told = new (static_cast<worker_state*>(shared) + ws.size()) std::atomic<bool>(false);
  message_set_error_gate(first_error);
  const std::string dir = store_new_build_dir();
  if (dir.empty())
    fatal("cannot create a directory in '%s': %s.", STORE_DIR, std::strerror(errno));
  progress_files("scanning", paths.size(), bytes);
  auto merge = [&]() {
    progress_phase("writing VDEFS");
    std::vector<std::string> runs;
    for (size_t k = 0; k < ws.size(); ++k)
      runs.push_back(dir + "/run." + std::to_string(k) + ".vdefs.run");
    if (!vdefs_write_runs(STORE_VDEFS_NEXT, runs)) {
      report_error("cannot read back '%s': %s.", dir.c_str(), std::strerror(errno));
      return false;
    }
    for (const std::string& r : runs) unlink(r.c_str());
    progress_verbose("VDEFS written");
    progress_phase("writing the index");
    return true;
  };
  meta.chunk = chunk_files();
  const bool ran = run_workers(ws, paths, in, dir, meta.chunk, merge);
  message_set_error_gate(nullptr);
  error_told = nullptr;
  munmap(shared, shared_size);
  if (!ran)
    return 2;
  progress_verbose("files scanned and parts written");
  // The settings, with the identity VDEFS.next has: the proof, after a crash,
  // that it belongs to this generation.
  meta.vdefs_next = store_identity(STORE_VDEFS_NEXT);
  {
    sql_db db;
    db.open(store_meta_path(dir), SQL_CREATE);
    db.exec("PRAGMA main.journal_mode=OFF; PRAGMA main.synchronous=OFF; BEGIN;");
    store_meta_create(db, meta);
    db.exec("COMMIT");
    if (db.failed())
      fatal("cannot write '%s': %s.", store_meta_path(dir).c_str(), db.what().c_str());
  }
  if (!store_sync_path(store_meta_path(dir).c_str()) || !store_sync_path(dir.c_str()) ||
      !store_sync_path(STORE_DIR))
    fatal("cannot write '%s': %s.", dir.c_str(), std::strerror(errno));
  pause_point("switch");
  // Into place, readers held off for the renames.
  const int rlock = lock_take(STORE_RLOCK, true, LOCK_WAIT);
  const std::string old = store_current_dir();
  const bool switched = store_switch(dir);
  const int err = errno;
  lock_drop(rlock);
  if (!switched)
    fatal("cannot make the new index current: %s.", std::strerror(err));
  progress_end();
  progress_verbose("new index in place");
  if (!old.empty())
    store_tidy(&meta);
  return 0;
}
