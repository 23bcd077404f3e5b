#include "vex/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "common/file_list.h"
#include "common/message.h"
#include "scanner/options.h"
#include "scanner/run_loop.h"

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

bool files_has_language(const std::string& path) {
  std::string lower = path;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  size_t dot = lower.rfind('.');
  if (dot == std::string::npos)
    return false;
  const char* suffix = lower.c_str() + dot;
  for (int i = 0; i < langmap_count; ++i) {
    if (suffix_in_list(suffix, langmap_pairs[i].suffixes))
      return true;
  }
  return false;
}

namespace {

// The index's own files at the root, never indexed whatever the map says.
bool is_index_file(const std::string& rel) {
  return rel == "VDEFS" || rel == "VREFS" || rel == "VSYMS" || rel == "tags" || rel == "TAGS";
}

// Walks the directory open as `dfd`, whose path relative to the root is
// `prefix` ("" or "sub/"), appending the files taken to `out`.
void walk_dir(int dfd, const std::string& prefix, std::vector<std::string>* out) {
  DIR* dir = fdopendir(dfd);
  if (dir == nullptr) {
    close(dfd);
    warning("cannot read directory '%s': %s; skipped", prefix.empty() ? "." : prefix.c_str(),
            std::strerror(errno));
    return;
  }
  std::vector<std::pair<std::string, bool>> entries;  // name, is a directory
  errno = 0;
  while (dirent* e = readdir(dir)) {
    const char* name = e->d_name;
    if (name[0] == '.') {
      errno = 0;
      continue;  // ".", "..", and every dot-file or dot-directory such as .git
    }
    std::string rel = prefix + name;
    if (std::strchr(name, '\n') != nullptr) {
      skip_newline_name(rel);
      errno = 0;
      continue;
    }
    unsigned char type = e->d_type;
    bool is_dir = false;
    if (type == DT_DIR) {
      is_dir = true;
    } else if (type == DT_UNKNOWN) {
      struct stat st;
      if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0)
        is_dir = S_ISDIR(st.st_mode);
    }
    // Links are taken when they lead to a regular file (checked when the
    // file is stat'ed); a link to a directory is never followed.
    if (is_dir || files_has_language(rel))
      entries.emplace_back(std::move(rel), is_dir);
    errno = 0;
  }
  if (errno != 0)
    warning("cannot read directory '%s': %s", prefix.empty() ? "." : prefix.c_str(),
            std::strerror(errno));
  for (auto& [rel, is_dir] : entries) {
    if (!is_dir) {
      if (prefix.empty() && is_index_file(rel))
        continue;
      out->push_back(rel);
      continue;
    }
    const char* name = rel.c_str() + prefix.size();
    int sub = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) {
      warning("cannot open directory '%s': %s; skipped", rel.c_str(), std::strerror(errno));
      continue;
    }
    walk_dir(sub, rel + "/", out);
  }
  closedir(dir);
}

void sort_unique(std::vector<std::string>* v) {
  std::sort(v->begin(), v->end());
  v->erase(std::unique(v->begin(), v->end()), v->end());
}

}  // namespace

std::vector<std::string> files_walk() {
  std::vector<std::string> out;
  int dfd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) {
    warning("cannot open the current directory: %s", std::strerror(errno));
    return out;
  }
  walk_dir(dfd, "", &out);
  tell_newline_names();
  sort_unique(&out);
  return out;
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
  sig->mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  sig->ctime_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  sig->size = st.st_size;
  sig->ino = static_cast<int64_t>(st.st_ino);
  return true;
}

void files_stat_all(const std::vector<std::string>& paths, std::vector<files_sig>* sigs,
                    std::vector<char>* present) {
  sigs->assign(paths.size(), files_sig());
  present->assign(paths.size(), 0);
  // A stat is a system call of a few microseconds; a large tree has tens of
  // thousands: spread them over a few threads.
  const size_t n = paths.size();
  const size_t threads =
      n < 4096 ? 1 : std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
  auto work = [&](size_t t) {
    for (size_t i = t; i < n; i += threads)
      (*present)[i] = files_stat(paths[i].c_str(), &(*sigs)[i]) ? 1 : 0;
  };
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(work, t);
  work(0);
  for (std::thread& th : pool) th.join();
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
