#include "vex/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "scanner/options.h"
#include "scanner/run_loop.h"

void files_warn(const char* fmt, ...) {
  std::fflush(stdout);
  std::fputs("vex: warning: ", stderr);
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  std::fputc('\n', stderr);
}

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
    files_warn("cannot read directory '%s': %s; skipped", prefix.empty() ? "." : prefix.c_str(),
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
      files_warn("'%s' has a newline in its name, which a tag line cannot hold; skipped",
                 rel.c_str());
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
    files_warn("cannot read directory '%s': %s", prefix.empty() ? "." : prefix.c_str(),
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
      files_warn("cannot open directory '%s': %s; skipped", rel.c_str(), std::strerror(errno));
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
    files_warn("cannot open the current directory: %s", std::strerror(errno));
    return out;
  }
  walk_dir(dfd, "", &out);
  sort_unique(&out);
  return out;
}

std::vector<std::string> files_read_list(FILE* in, bool nul, const std::string& root) {
  std::vector<std::string> out;
  char* line = nullptr;
  size_t cap = 0;
  ssize_t n;
  while ((n = getdelim(&line, &cap, nul ? '\0' : '\n', in)) > 0) {
    std::string path(line, static_cast<size_t>(n));
    if (!path.empty() && path.back() == (nul ? '\0' : '\n'))
      path.pop_back();
    if (path.empty())
      continue;
    if (path.find('\n') != std::string::npos) {
      files_warn("a listed name has a newline, which a tag line cannot hold; skipped");
      continue;
    }
    if (path[0] == '/') {
      if (path.compare(0, root.size(), root) != 0 ||
          (path.size() > root.size() && path[root.size()] != '/' && root != "/")) {
        files_warn("'%s' is outside the index directory; skipped", path.c_str());
        continue;
      }
      path.erase(0, root.size());
      while (!path.empty() && path[0] == '/') path.erase(0, 1);
    }
    std::string norm;
    if (!files_normalize(path, &norm)) {
      files_warn("'%s' is outside the index directory; skipped", path.c_str());
      continue;
    }
    if (is_index_file(norm) || !files_has_language(norm))
      continue;
    out.push_back(std::move(norm));
  }
  free(line);
  sort_unique(&out);
  return out;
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

bool files_cwd(std::string* out) {
  char* dir = getcwd(nullptr, 0);  // allocated to fit
  if (dir == nullptr)
    return false;
  out->assign(dir);
  std::free(dir);
  return true;
}
