#include "vex/scan.h"

#include <fcntl.h>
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
#include <set>
#include <unordered_set>

#include "common/dbop.h"
#include "scanner/options.h"
#include "scanner/run_loop.h"
#include "scanner/scan_jobs.h"
#include "vex/files.h"

namespace {

// ---- the lookup of the running pass; set here before the workers fork ----

const std::string* lookup_db_path = nullptr;
const std::unordered_map<std::string, bool>* lookup_overrides = nullptr;
// Opened by a worker's first question, after the fork: a handle is never
// shared between processes.
dbop_handle* lookup_db = nullptr;

// The worker's answers, looked up by the parser's word without a copy; each
// remembers the last file (by number) that asked, so that the names a file
// asked are collected once each.
struct sv_hash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
struct answer {
  bool found = false;
  long asked_in = -1;
};
std::unordered_map<std::string, answer, sv_hash, std::equal_to<>>* lookup_cache = nullptr;
long current_file = 0;                             // counts the worker's files
std::vector<const std::string*>* asked = nullptr;  // names the current file asked

// ---- progress ----

bool progress_on = false;
const char* progress_label = "";
size_t progress_files = 0;
size_t progress_done = 0;
double progress_bytes = 0;
double progress_done_bytes = 0;
std::vector<double> progress_sizes;
std::chrono::steady_clock::time_point progress_start, progress_last;

void progress_begin(const char* label, const std::vector<std::string>& paths) {
  if (!progress_on)
    return;
  progress_label = label;
  progress_files = paths.size();
  progress_done = 0;
  progress_bytes = progress_done_bytes = 0;
  progress_sizes.assign(paths.size(), 0);
  for (size_t i = 0; i < paths.size(); ++i) {
    struct stat st;
    if (stat(paths[i].c_str(), &st) == 0)
      progress_sizes[i] = static_cast<double>(st.st_size);
    progress_bytes += progress_sizes[i];
  }
  progress_start = progress_last = std::chrono::steady_clock::now();
}

void progress_show(bool last) {
  auto now = std::chrono::steady_clock::now();
  double secs = std::chrono::duration<double>(now - progress_start).count();
  double mb = progress_done_bytes / 1e6;
  double rate = secs > 0 ? mb / secs : 0;
  double left = rate > 0 ? (progress_bytes / 1e6 - mb) / rate : 0;
  std::fprintf(stderr, "\rvex: %s %zu/%zu files, %.1f/%.1f MB, %.1f MB/s, %d:%02d left\033[K",
               progress_label, progress_done, progress_files, mb, progress_bytes / 1e6, rate,
               static_cast<int>(left) / 60, static_cast<int>(left) % 60);
  if (last)
    std::fputc('\n', stderr);
  std::fflush(stderr);
}

void progress_step(size_t index) {
  if (!progress_on)
    return;
  ++progress_done;
  progress_done_bytes += progress_sizes[index];
  auto now = std::chrono::steady_clock::now();
  if (now - progress_last >= std::chrono::milliseconds(100)) {
    progress_last = now;
    progress_show(false);
  }
}

void progress_end() {
  if (progress_on && progress_files > 0)
    progress_show(true);
}

// ---- the workers' per-file functions ----

// Writes the skip mark and a warning when the file cannot be read (it may
// have vanished since the walk): a file the scanner cannot open would end the
// worker, and with it the run.
bool readable_or_skip(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    close(fd);
    return true;
  }
  int err = fd >= 0 ? EINVAL : errno;
  if (fd >= 0)
    close(fd);
  files_warn("cannot read '%s': %s; skipped", path,
             err == EINVAL ? "not a regular file" : std::strerror(err));
  std::fwrite("\0skip\n", 1, 6, stdout);
  return false;
}

void scan_as(const char* path) {
  std::string copy = path;  // scan_file lower-cases the path it is given
  scan_file(copy.data());
}

void defs_one(char* path) {
  if (!readable_or_skip(path))
    return;
  opt_reference = opt_symbol = 0;
  scan_as(path);
}

// Runs the scanner on `path` with its tag lines caught in `out`.
void scan_into(const char* path, std::string* out) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* mem = open_memstream(&buf, &len);
  if (mem == nullptr)
    std::exit(2);
  FILE* saved = stdout;
  stdout = mem;  // put_tag writes to whatever stdout is
  scan_as(path);
  std::fflush(mem);
  stdout = saved;
  std::fclose(mem);
  out->assign(buf, len);
  free(buf);
}

// Groups tag lines by name: "<tag> NAME LINES\n" per name, in byte order;
// the names go into `seen`.
void group_tags(const std::string& tags, char tag, std::set<std::string_view>* seen,
                std::string* out) {
  std::unordered_map<std::string_view, std::vector<int>> by_name;
  size_t at = 0;
  while (at < tags.size()) {
    size_t nl = tags.find('\n', at);
    if (nl == std::string::npos)
      nl = tags.size();
    size_t i = at;
    while (i < nl && !std::isspace(static_cast<unsigned char>(tags[i]))) ++i;
    std::string_view name(tags.data() + at, i - at);
    while (i < nl && tags[i] == ' ') ++i;
    int v = 0;
    bool digits = false;
    while (i < nl && tags[i] >= '0' && tags[i] <= '9') {
      v = v * 10 + (tags[i++] - '0');
      digits = true;
    }
    if (!name.empty() && digits)
      by_name[name].push_back(v);
    at = nl + 1;
  }
  std::vector<std::string_view> names;
  names.reserve(by_name.size());
  for (auto& e : by_name) names.push_back(e.first);
  std::sort(names.begin(), names.end());
  char num[16];
  for (std::string_view n : names) {
    std::vector<int>& lines = by_name[n];
    std::stable_sort(lines.begin(), lines.end());
    out->push_back(tag);
    out->push_back(' ');
    out->append(n);
    char sep = ' ';
    for (int l : lines) {
      out->push_back(sep);
      int k = std::snprintf(num, sizeof num, "%d", l);
      out->append(num, static_cast<size_t>(k));
      sep = ',';
    }
    out->push_back('\n');
    seen->insert(n);
  }
}

void uses_one(char* path) {
  if (!readable_or_skip(path))
    return;
  if (asked == nullptr)
    asked = new std::vector<const std::string*>;  // the worker's, until exit
  asked->clear();
  ++current_file;
  static std::string refs, syms, out;  // reused for every file of the worker
  opt_symbol = 0;
  opt_reference = 1;
  scan_into(path, &refs);
  opt_reference = 0;
  opt_symbol = 1;
  scan_into(path, &syms);
  opt_symbol = 0;
  out.clear();
  std::set<std::string_view> seen;
  group_tags(refs, 'r', &seen, &out);
  group_tags(syms, 's', &seen, &out);
  std::vector<std::string_view> extra;
  for (const std::string* name : *asked) {
    if (!seen.count(*name))
      extra.push_back(*name);
  }
  std::sort(extra.begin(), extra.end());
  for (std::string_view name : extra) {
    out += "a ";
    out.append(name);
    out.push_back('\n');
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
}

// Collects each file's standard output; standard error goes straight on.
class collect_sink : public scan_jobs_sink {
 public:
  explicit collect_sink(std::function<void(size_t, const std::string&)> done)
      : done_(std::move(done)) {}
  void output(size_t, int fd, const char* data, size_t len) override {
    if (fd == 2) {
      std::fwrite(data, 1, len, stderr);
    } else {
      buf_.append(data, len);
    }
  }
  void file_done(size_t index) override {
    scan_pause_point("scan");
    done_(index, buf_);
    buf_.clear();
    progress_step(index);
  }

 private:
  std::function<void(size_t, const std::string&)> done_;
  std::string buf_;
};

bool is_skip(const std::string& out) { return out.compare(0, 6, std::string("\0skip\n", 6)) == 0; }

bool run(const std::vector<std::string>& paths, int jobs, void (*one)(char*), collect_sink& sink) {
  std::vector<const char*> list;
  list.reserve(paths.size());
  for (const std::string& p : paths) list.push_back(p.c_str());
  std::fflush(stdout);
  std::fflush(stderr);
  int status = scan_jobs(list, jobs, one, sink);
  progress_end();
  if (status != 0) {
    files_warn("scanning stopped with status %d", status);
    return false;
  }
  return true;
}

}  // namespace

void scan_pause_point(const char* stage) {
  static const char* want = std::getenv("VEX_TEST_PAUSE");
  if (want == nullptr)
    return;
  static long count = 0;
  size_t n = std::strlen(stage);
  if (std::strncmp(want, stage, n) != 0 || want[n] != ':')
    return;
  if (++count != std::atol(want + n + 1))
    return;
  // The test learns that this process stands here from a line on its FIFO,
  // not by watching for the stop.
  if (const char* fifo = std::getenv("VEX_TEST_PAUSE_FIFO")) {
    if (FILE* f = std::fopen(fifo, "w")) {
      std::fprintf(f, "paused %d\n", static_cast<int>(getpid()));
      std::fclose(f);
    }
  }
  raise(SIGSTOP);
}

void scan_progress_setup(bool quiet) { progress_on = !quiet && isatty(2); }

int scan_lookup(const char* name) {
  if (lookup_cache == nullptr)
    lookup_cache = new std::unordered_map<std::string, answer, sv_hash, std::equal_to<>>;
  std::string_view word(name);
  auto it = lookup_cache->find(word);
  if (it == lookup_cache->end()) {
    answer a;
    const std::unordered_map<std::string, bool>* ov = lookup_overrides;
    auto o = ov != nullptr ? ov->find(name) : decltype(ov->end())();
    if (ov != nullptr && o != ov->end()) {
      a.found = o->second;
    } else {
      if (lookup_db == nullptr && lookup_db_path != nullptr) {
        lookup_db = dbop_open(lookup_db_path->c_str(), DBOP_READ, 0, 0);
        if (lookup_db == nullptr) {
          std::fprintf(stderr, "vex: cannot open '%s'.\n", lookup_db_path->c_str());
          std::exit(2);
        }
      }
      a.found = lookup_db != nullptr && dbop_get(lookup_db, name) != nullptr;
    }
    it = lookup_cache->emplace(std::string(word), a).first;
  }
  if (asked != nullptr && it->second.asked_in != current_file) {
    it->second.asked_in = current_file;
    asked->push_back(&it->first);
  }
  return it->second.found ? 1 : 0;
}

bool scan_defs(const std::vector<std::string>& paths, int jobs, const scan_defs_fn& fn) {
  progress_begin("definitions", paths);
  collect_sink sink([&](size_t index, const std::string& out) {
    if (is_skip(out)) {
      fn(index, true, std::string_view());
    } else {
      fn(index, false, out);
    }
  });
  return run(paths, jobs, defs_one, sink);
}

bool scan_uses(const std::vector<std::string>& paths, int jobs, const std::string& vdefs,
               const std::unordered_map<std::string, bool>* overrides, const scan_uses_fn& fn) {
  progress_begin("references", paths);
  lookup_db_path = &vdefs;
  lookup_overrides = overrides;
  collect_sink sink([&](size_t index, const std::string& out) {
    if (is_skip(out)) {
      fn(index, true, std::string_view());
    } else {
      fn(index, false, out);
    }
  });
  bool ran = run(paths, jobs, uses_one, sink);
  lookup_db_path = nullptr;
  lookup_overrides = nullptr;
  return ran;
}
