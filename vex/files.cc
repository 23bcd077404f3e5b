#include "vex/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

#include "common/file_list.h"
#include "common/message.h"
#include "scanner/options.h"
#include "scanner/run_loop.h"
#include "vex/pool.h"

std::string files_escaped(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

namespace {

// Names with a newline, which a tag line cannot hold: the first is named,
// the others counted, and the count told once at the end of the listing.
size_t newline_names = 0;

void skip_newline_name(const std::string& name) {
  if (newline_names++ == 0)
    warning("'%s' has a newline in its name, which a tag line cannot hold; skipped",
            files_escaped(name).c_str());
}

void tell_newline_names() {
  if (newline_names > 1)
    warning("%zu more names with a newline skipped", newline_names - 1);
  newline_names = 0;
}

}  // namespace

bool files_normalize(const std::string& path, std::string* out) {
  if (path.empty() || path[0] == '/')
    return false;
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos)
      j = path.size();
    std::string part = path.substr(i, j - i);
    if (part == "..") {
      if (parts.empty())
        return false;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  if (parts.empty())
    return false;
  out->clear();
  for (const std::string& p : parts) {
    if (!out->empty())
      out->push_back('/');
    *out += p;
  }
  return true;
}

bool files_has_language(std::string_view path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos)
    return false;
  // Only the suffix is lower-cased: the rest of the path plays no part.
  std::string suffix(path.substr(dot));
  for (char& c : suffix) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  for (int i = 0; i < langmap_count; ++i) {
    if (suffix_in_list(suffix.c_str(), langmap_pairs[i].suffixes))
      return true;
  }
  return false;
}

namespace {

// The index's own files at the root, never indexed whatever the map says.
bool is_index_file(const std::string& rel) {
  return rel == "VDEFS" || rel == "VREFS" || rel == "VSYMS" || rel == "tags" || rel == "TAGS";
}

// A directory open for the walk, closed when its last subdirectory has been
// opened from it: subdirectories are opened relative to their parent, so
// no path is ever longer than one name.
struct open_dir {
  int fd;
  explicit open_dir(int f) : fd(f) {}
  open_dir(const open_dir&) = delete;
  open_dir& operator=(const open_dir&) = delete;
  ~open_dir() { close(fd); }
};

// A directory waiting to be read: its parent, and its path relative to the
// root ("" for the root, else "sub/dir").
struct dir_job {
  std::shared_ptr<open_dir> parent;
  std::string rel;
};

// Paths kept in blocks of their own, each written once: few allocations
// and few pages touched for tens of thousands of paths.
class path_store {
 public:
  std::string_view keep(const std::string& path) {
    if (path.size() > room_) {
      const size_t size = std::max(kBlock, path.size());
      blocks_.push_back(std::make_unique<char[]>(size));
      next_ = blocks_.back().get();
      room_ = size;
    }
    std::memcpy(next_, path.data(), path.size());
    std::string_view kept(next_, path.size());
    next_ += path.size();
    room_ -= path.size();
    return kept;
  }
  std::vector<std::unique_ptr<char[]>>& blocks() { return blocks_; }

 private:
  static constexpr size_t kBlock = 256 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  size_t room_ = 0;
};

// What one thread of the walk found; merged and sorted at the end, so that
// the result and the warnings do not depend on which thread read what.
struct walk_found {
  path_store paths;
  std::vector<files_tree::file> files;
  std::vector<std::pair<std::string, std::string>> warnings;  // the path, the message
  std::vector<std::string> newline_names;
};

void sig_of(const struct stat& st, files_sig* sig) {
  sig->mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  sig->ctime_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  sig->size = st.st_size;
  sig->ino = static_cast<int64_t>(st.st_ino);
}

// The directories still to read, shared by the walk's threads. A stack:
// the walk goes deep first, so few directories are open at once.
class walk_queue {
 public:
  void push(dir_job job) {
    {
      std::lock_guard<std::mutex> hold(mu_);
      jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
  }
  // The next directory, or false when every one has been read. `done_one`:
  // the caller has finished the directory it took last.
  bool pop(dir_job* job, bool done_one) {
    std::unique_lock<std::mutex> hold(mu_);
    if (done_one)
      --busy_;
    cv_.wait(hold, [&] { return !jobs_.empty() || busy_ == 0; });
    if (jobs_.empty()) {
      cv_.notify_all();
      return false;
    }
    *job = std::move(jobs_.back());
    jobs_.pop_back();
    ++busy_;
    return true;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<dir_job> jobs_;
  int busy_ = 0;
};

std::string shown(const std::string& rel) { return rel.empty() ? "." : rel; }

void note(walk_found* found, const std::string& rel, const char* what, int err, const char* tail) {
  found->warnings.emplace_back(rel, std::string("cannot ") + what + " directory '" + shown(rel) +
                                        "': " + std::strerror(err) + tail);
}

// Takes one entry of a directory: a file with a language is stat'ed (links
// followed), a subdirectory queued.
void read_entry(const char* name, unsigned char type, int dir,
                const std::shared_ptr<open_dir>& self, const std::string& prefix, walk_queue& queue,
                walk_found* found) {
  if (name[0] == '.')
    return;  // ".", "..", and every dot-file or dot-directory such as .git
  if (std::strchr(name, '\n') != nullptr) {
    found->newline_names.push_back(prefix + name);
    return;
  }
  struct stat st;
  bool is_dir = type == DT_DIR;
  if (type == DT_UNKNOWN && fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
    is_dir = S_ISDIR(st.st_mode);
  if (is_dir) {
    queue.push({self, prefix + name});
    return;
  }
  // The language goes by the path's last '.': the name's when it has one
  // (no path is made for the many files without a language), else one in
  // a directory's name.
  const bool in_name = std::strchr(name, '.') != nullptr;
  if (in_name ? !files_has_language(name) : !files_has_language(prefix + name))
    return;
  const std::string rel = prefix + name;
  if (prefix.empty() && is_index_file(rel))
    return;
  // Links are taken when they lead to a regular file; a link to a
  // directory is never followed.
  files_tree::file f;
  f.path = found->paths.keep(rel);
  f.present = fstatat(dir, name, &st, 0) == 0 && S_ISREG(st.st_mode);
  if (f.present)
    sig_of(st, &f.sig);
  found->files.push_back(f);
}

// Reads one directory: its files are stat'ed (links followed) as they are
// met, its subdirectories queued.
void walk_one(dir_job job, walk_queue& queue, walk_found* found) {
  int fd = -1;
  if (job.parent) {
    const char* name =
        job.rel.c_str() + (job.rel.rfind('/') == std::string::npos ? 0 : job.rel.rfind('/') + 1);
    fd = openat(job.parent->fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      note(found, job.rel, "open", errno, "; skipped");
      return;
    }
    job.parent.reset();
  } else {
    fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      found->warnings.emplace_back(
          "", std::string("cannot open the current directory: ") + std::strerror(errno));
      return;
    }
  }
  // The entries are read with getdents64 itself, not through a DIR: a
  // DIR's setup costs a status and two descriptor calls per directory, a
  // sixth of the system calls of a walk.
  auto self = std::make_shared<open_dir>(fd);
  const std::string prefix = job.rel.empty() ? "" : job.rel + "/";
  alignas(8) char buf[32768];
  for (;;) {
    const ssize_t got = getdents64(fd, buf, sizeof buf);
    if (got <= 0) {
      if (got < 0)
        note(found, job.rel, "read", errno, "");
      break;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const dirent64*>(buf + at);
      at += e->d_reclen;
      read_entry(e->d_name, e->d_type, fd, self, prefix, queue, found);
    }
  }
}

void sort_unique(std::vector<std::string>* v) {
  std::sort(v->begin(), v->end());
  v->erase(std::unique(v->begin(), v->end()), v->end());
}

}  // namespace

files_tree files_walk_stat() {
  files_tree tree;
  tree.start_ns_ = files_now_ns();
  tree.stat_done_ = true;
  // Reading directories and stat'ing files are system calls of a few
  // microseconds, and a large tree has tens of thousands: spread over a few
  // threads, the walk of a kernel tree takes a fraction of its time alone.
  const size_t threads = pool_size();
  std::vector<walk_found> found(threads);
  walk_queue queue;
  queue.push({nullptr, ""});
  auto by_path = [](const files_tree::file& a, const files_tree::file& b) {
    return a.path < b.path;
  };
  auto work = [&](size_t t) {
    found[t].files.reserve(4096);
    dir_job job;
    for (bool done = false; queue.pop(&job, done); done = true)
      walk_one(std::move(job), queue, &found[t]);
    // Each thread sorts what it found: the runs are merged where used.
    std::sort(found[t].files.begin(), found[t].files.end(), by_path);
  };
  pool_run(threads, work);
  std::vector<std::pair<std::string, std::string>> warnings;
  std::vector<std::string> newline;
  for (walk_found& f : found) {
    std::move(f.warnings.begin(), f.warnings.end(), std::back_inserter(warnings));
    std::move(f.newline_names.begin(), f.newline_names.end(), std::back_inserter(newline));
    for (auto& block : f.paths.blocks()) tree.blocks_.push_back(std::move(block));
    tree.runs_.push_back(std::move(f.files));
  }
  std::sort(warnings.begin(), warnings.end());
  for (const auto& w : warnings) warning("%s", w.second.c_str());
  sort_unique(&newline);
  for (const std::string& name : newline) skip_newline_name(name);
  tell_newline_names();
  return tree;
}

files_tree::files_tree(std::vector<std::string> paths) : owned_(std::move(paths)) {
  runs_.emplace_back(owned_.size());
  for (size_t i = 0; i < owned_.size(); ++i) runs_[0][i].path = owned_[i];
}

size_t files_tree::size() const {
  size_t n = 0;
  for (const auto& run : runs_) n += run.size();
  return n;
}

std::vector<files_tree::file> files_tree::slice(std::string_view lo, const std::string* hi) const {
  // Each run's part in the range, then merged: a walk meets each path once,
  // so no two runs hold the same one.
  using cursor = std::pair<const file*, const file*>;  // next, end
  auto below = [](const file& f, std::string_view p) { return f.path < p; };
  std::vector<cursor> heap;
  size_t count = 0;
  for (const auto& run : runs_) {
    const file* first = std::lower_bound(run.data(), run.data() + run.size(), lo, below);
    const file* last = hi == nullptr ? run.data() + run.size()
                                     : std::lower_bound(first, run.data() + run.size(),
                                                        std::string_view(*hi), below);
    count += static_cast<size_t>(last - first);
    if (first != last)
      heap.emplace_back(first, last);
  }
  std::vector<file> out;
  out.reserve(count);
  auto later = [](const cursor& a, const cursor& b) { return b.first->path < a.first->path; };
  std::make_heap(heap.begin(), heap.end(), later);
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    cursor& c = heap.back();
    out.push_back(*c.first++);
    if (c.first == c.second)
      heap.pop_back();
    else
      std::push_heap(heap.begin(), heap.end(), later);
  }
  return out;
}

std::vector<std::string> files_tree::paths() const {
  std::vector<std::string> out;
  out.reserve(size());
  for (const file& f : slice("", nullptr)) out.emplace_back(f.path);
  return out;
}

void files_tree::stat_all() {
  start_ns_ = files_now_ns();
  // A stat is a system call of a few microseconds; a large tree has tens of
  // thousands: spread them over a few threads.
  for (auto& run : runs_) {
    const size_t n = run.size();
    const size_t threads = n < 4096 ? 1 : pool_size();
    pool_run(threads, [&](size_t t) {
      for (size_t i = t; i < n; i += threads) {
        file& f = run[i];
        f.present = files_stat(std::string(f.path).c_str(), &f.sig);
      }
    });
  }
  stat_done_ = true;
}

void files_take_listed(const file_names& names, const std::string& root,
                       std::vector<std::string>* out) {
  out->clear();
  for (size_t start : names.starts) {
    std::string path(names.block.c_str() + start);
    if (path.find('\n') != std::string::npos) {
      skip_newline_name(path);
      continue;
    }
    if (path[0] == '/') {
      if (path.compare(0, root.size(), root) != 0 ||
          (path.size() > root.size() && path[root.size()] != '/' && root != "/")) {
        warning("'%s' is outside the index directory; skipped", files_escaped(path).c_str());
        continue;
      }
      path.erase(0, root.size());
      while (!path.empty() && path[0] == '/') path.erase(0, 1);
    }
    std::string norm;
    if (!files_normalize(path, &norm)) {
      warning("'%s' is outside the index directory; skipped", files_escaped(path).c_str());
      continue;
    }
    if (is_index_file(norm))
      continue;
    out->push_back(std::move(norm));
  }
  tell_newline_names();
  sort_unique(out);
}

bool files_read_list_path(const std::string& path, bool nul, const std::string& root,
                          std::vector<std::string>* out) {
  file_names names;
  int error = 0;
  const file_list_status st = file_list_read(path.c_str(), nul ? '\0' : '\n', &names, &error);
  if (st != FILE_LIST_OK) {
    report_error("cannot read the file list '%s': %s.", path.c_str(), std::strerror(error));
    return false;
  }
  files_take_listed(names, root, out);
  return true;
}

std::vector<std::string> files_with_language(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const std::string& p : paths) {
    if (files_has_language(p))
      out.push_back(p);
  }
  return out;
}

std::string files_hash(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr)
    return "none";
  uint64_t h = 0xcbf29ce484222325u;
  int c;
  while ((c = getc_unlocked(f)) != EOF) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
  std::fclose(f);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

bool files_stat(const char* path, files_sig* sig) {
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  sig_of(st, sig);
  return true;
}

int64_t files_now_ns() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool files_racy(const files_sig& sig, int64_t scan_start_ns) {
  // Linux file times move with the kernel's coarse clock, a few
  // milliseconds a tick: 100 ms is well past one.
  constexpr int64_t kRacyNs = 100000000;
  return sig.ctime_ns > scan_start_ns - kRacyNs || sig.mtime_ns > scan_start_ns - kRacyNs;
}

std::string files_sig_text(const files_sig& sig) {
  char buf[100];
  std::snprintf(buf, sizeof buf, "%lld %lld %lld %lld", static_cast<long long>(sig.mtime_ns),
                static_cast<long long>(sig.ctime_ns), static_cast<long long>(sig.size),
                static_cast<long long>(sig.ino));
  return buf;
}

bool files_sig_parse(const char* text, files_sig* sig) {
  long long a, b, c, d;
  if (std::sscanf(text, "%lld %lld %lld %lld", &a, &b, &c, &d) != 4)
    return false;
  sig->mtime_ns = a;
  sig->ctime_ns = b;
  sig->size = c;
  sig->ino = d;
  return true;
}

std::string files_relative(const std::string& path, const std::string& prefix) {
  // Common leading directories of the two, then one ".." for each directory
  // of the prefix past them.
  size_t common = 0;
  for (size_t i = 0; i < prefix.size() && i < path.size() && prefix[i] == path[i]; ++i) {
    if (prefix[i] == '/')
      common = i + 1;
  }
  std::string out;
  for (size_t i = common; i < prefix.size(); ++i) {
    if (prefix[i] == '/')
      out += "../";
  }
  return out + path.substr(common);
}

bool files_cwd(std::string* out) {
  char* dir = getcwd(nullptr, 0);  // allocated to fit
  if (dir == nullptr)
    return false;
  out->assign(dir);
  std::free(dir);
  return true;
}
