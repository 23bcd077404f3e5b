#include "vex/query.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "common/dbop.h"
#include "vex/files.h"
#include "vex/index.h"
#include "vex/lock.h"
#include "vex/store.h"

namespace {

using hit = query_hit;

bool hit_before(const hit& a, const hit& b) {
  if (a.path != b.path)
    return a.path < b.path;
  if (a.line != b.line)
    return a.line < b.line;
  if (a.name != b.name)
    return a.name < b.name;
  return a.kind < b.kind;
}

// Splits the data of a VDEFS record, a tag line, into its parts. The path
// may hold blanks: the first candidate that is an indexed file is taken.
bool parse_def(const char* data, dbop_handle* files, hit* h) {
  const char* p = data;
  while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
  h->name.assign(data, p);
  while (*p == ' ') ++p;
  char* end = nullptr;
  long line = std::strtol(p, &end, 10);
  if (end == p || *end != ' ')
    return false;
  h->line = static_cast<int>(line);
  const char* rest = end + 1;
  const char* first_sp = std::strchr(rest, ' ');
  if (first_sp == nullptr)
    return false;
  const char* sp = first_sp;
  for (; sp != nullptr; sp = std::strchr(sp + 1, ' ')) {
    std::string cand(rest, sp);
    if (dbop_get(files, cand.c_str()) != nullptr)
      break;
  }
  if (sp == nullptr)
    sp = first_sp;
  h->path.assign(rest, sp);
  const char* t = sp;
  for (size_t n = h->path.size(); n < 16 && *t == ' '; ++n) ++t;
  if (*t == ' ')
    ++t;
  h->text = t;
  return true;
}

// The enclosing definition of line `line` in a file: the definition of the
// same file with the greatest line not after it (the first listed of those).
std::string caller_of(const store_file& f, int line) {
  const std::pair<int, std::string>* best = nullptr;
  for (const auto& d : f.defs) {
    if (d.first <= line && (best == nullptr || d.first > best->first))
      best = &d;
  }
  return best ? best->second : std::string();
}

// Fills in the text of every hit from its source file, line by line as the
// scanner delivers it: without the newline and a carriage return before it,
// up to a NUL.
void read_texts(std::vector<hit>* hits) {
  std::map<std::string, std::vector<hit*>> by_path;
  for (hit& h : *hits) {
    if (h.kind != QUERY_DEF)
      by_path[h.path].push_back(&h);
  }
  char* buf = nullptr;
  size_t cap = 0;
  for (auto& [path, hs] : by_path) {
    std::sort(hs.begin(), hs.end(), [](const hit* a, const hit* b) { return a->line < b->line; });
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
      continue;
    int lineno = 0;
    size_t k = 0;
    ssize_t n;
    while (k < hs.size() && (n = getline(&buf, &cap, f)) > 0) {
      ++lineno;
      if (hs[k]->line != lineno)
        continue;
      if (buf[n - 1] == '\n') {
        buf[--n] = '\0';
        if (n > 0 && buf[n - 1] == '\r')
          buf[--n] = '\0';
      }
      std::string text(buf);  // up to a NUL, as the scanner's line image
      while (k < hs.size() && hs[k]->line == lineno) hs[k++]->text = text;
    }
    std::fclose(f);
  }
  free(buf);
}

void uses_of(const char* db_path, int kind, const std::string& name, bool prefix,
             std::vector<hit>* out) {
  dbop_handle* h = dbop_open(db_path, DBOP_READ, 0, DBOP_OWN_FILE);
  dbop_handle* ids = dbop_open(STORE_IDS, DBOP_READ, 0, DBOP_OWN_FILE);
  if (h == nullptr || ids == nullptr) {
    std::fprintf(stderr, "vex: cannot open '%s'; run vex index.\n", h ? STORE_IDS : db_path);
    std::exit(2);
  }
  std::map<std::string, std::string> paths;  // file number -> path
  std::string key = prefix ? name : name + " ";
  std::string n, id;
  std::vector<int> lines;
  const int flags = DBOP_BY_PREFIX | DBOP_KEYS_ONLY;
  for (const char* k = dbop_first(h, key.empty() ? nullptr : key.c_str(), nullptr, flags);
       k != nullptr; k = dbop_next(h)) {
    if (!store_use_key_split(k, &n, &id) || !store_lines_parse(dbop_current_data(h), &lines))
      continue;
    if (!prefix && n != name)
      continue;
    auto it = paths.find(id);
    if (it == paths.end()) {
      const char* p = dbop_get(ids, id.c_str());
      it = paths.emplace(id, p ? p : "").first;
    }
    if (it->second.empty())
      continue;
    for (int l : lines) {
      hit x;
      x.path = it->second;
      x.line = l;
      x.kind = kind;
      x.name = n;
      out->push_back(std::move(x));
    }
  }
  dbop_close(ids);
  dbop_close(h);
}

const char* kind_name(int kind) {
  switch (kind) {
  case QUERY_DEF:
    return "def";
  case QUERY_REF:
    return "ref";
  default:
    return "sym";
  }
}

}  // namespace

std::string query_relative(const std::string& path, const std::string& prefix) {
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

void query_json_string(FILE* out, const std::string& s) {
  std::fputc('"', out);
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      std::fputc('\\', out);
      std::fputc(c, out);
    } else if (c == '\t') {
      std::fputs("\\t", out);
    } else if (c < 0x20 || c == 0x7f) {
      std::fprintf(out, "\\u%04x", c);
    } else {
      std::fputc(c, out);
    }
  }
  std::fputc('"', out);
}

int query_open(std::string* prefix) {
  std::string cwd;
  if (!files_cwd(&cwd)) {
    std::fprintf(stderr, "vex: cannot read the current directory: %s.\n", std::strerror(errno));
    return -1;
  }
  std::string root;
  if (!store_find(cwd, &root, prefix)) {
    std::fprintf(stderr, "vex: no index in this directory or above it; run vex index.\n");
    return -1;
  }
  if (chdir(root.c_str()) != 0) {
    std::fprintf(stderr, "vex: cannot enter '%s': %s.\n", root.c_str(), std::strerror(errno));
    return -1;
  }
  int rlock = lock_take(STORE_RLOCK, false, LOCK_WAIT);
  if (access(STORE_DIRTY, F_OK) == 0) {
    // A writer holds the reader lock while the marker stands: this one died.
    lock_drop(rlock);
    if (index_repair() != 0)
      return -1;
    rlock = lock_take(STORE_RLOCK, false, LOCK_WAIT);
  }
  return rlock;
}

bool query_defs(const std::string& name, bool prefix, std::vector<query_hit>* out) {
  dbop_handle* files = dbop_open(STORE_FILES, DBOP_READ, 0, DBOP_OWN_FILE);
  // VDEFS is written only by vex's own index and update (and by vexdb, which
  // checks it): a query trusts it as it trusts the other files of the index,
  // and skips the page check that would cost more than the lookup.
  dbop_handle* h = dbop_open(STORE_VDEFS, DBOP_READ, 0, DBOP_OWN_FILE);
  if (files == nullptr || h == nullptr) {
    std::fprintf(stderr, "vex: the index is incomplete; run vex index.\n");
    return false;
  }
  std::vector<std::string> datas;
  const char* key = name.empty() && prefix ? nullptr : name.c_str();
  for (const char* d = dbop_first(h, key, nullptr, prefix ? DBOP_BY_PREFIX : 0); d != nullptr;
       d = dbop_next(h))
    datas.emplace_back(d);
  dbop_close(h);
  for (const std::string& d : datas) {
    hit x;
    if (parse_def(d.c_str(), files, &x))
      out->push_back(std::move(x));
  }
  dbop_close(files);
  std::sort(out->begin(), out->end(), hit_before);
  return true;
}

int query_run(const std::string& name, const query_options& opt) {
  std::string prefix;
  int rlock = query_open(&prefix);
  if (rlock < 0)
    return 2;
  std::vector<hit> hits;
  dbop_handle* info = dbop_open(STORE_INFO, DBOP_READ, 0, DBOP_OWN_FILE);
  if (info == nullptr) {
    std::fprintf(stderr, "vex: the index is incomplete; run vex index.\n");
    return 2;
  }
  if (opt.kind == QUERY_DEF) {
    if (!query_defs(name, opt.prefix, &hits))
      return 2;
  } else {
    if (opt.kind == QUERY_REF || opt.kind == QUERY_USE)
      uses_of(STORE_VREFS, QUERY_REF, name, opt.prefix, &hits);
    if (opt.kind == QUERY_SYM || opt.kind == QUERY_USE)
      uses_of(STORE_VSYMS, QUERY_SYM, name, opt.prefix, &hits);
    std::map<std::string, store_file> bodies;
    for (hit& x : hits) {
      auto it = bodies.find(x.path);
      if (it == bodies.end()) {
        store_file f;
        const char* d = dbop_get(info, x.path.c_str());
        if (d == nullptr || !store_file_parse_body(d, &f))
          f = store_file();
        it = bodies.emplace(x.path, std::move(f)).first;
      }
      x.caller = caller_of(it->second, x.line);
    }
    read_texts(&hits);
  }
  dbop_close(info);
  lock_drop(rlock);
  std::sort(hits.begin(), hits.end(), hit_before);
  for (const hit& x : hits) {
    std::string path = query_relative(x.path, prefix);
    if (opt.format == QUERY_GREP) {
      std::printf("%s:%d:%s\n", path.c_str(), x.line, x.text.c_str());
    } else if (opt.format == QUERY_JSON) {
      std::fputs("{\"name\":", stdout);
      query_json_string(stdout, x.name);
      std::fputs(",\"path\":", stdout);
      query_json_string(stdout, path);
      std::printf(",\"line\":%d,\"text\":", x.line);
      query_json_string(stdout, x.text);
      std::printf(",\"kind\":\"%s\"", kind_name(x.kind));
      if (!x.caller.empty()) {
        std::fputs(",\"caller\":", stdout);
        query_json_string(stdout, x.caller);
      }
      std::fputs("}\n", stdout);
    } else {
      std::printf("%-16s %4d %-16s %s\n", x.name.c_str(), x.line, path.c_str(), x.text.c_str());
    }
  }
  return hits.empty() ? 1 : 0;
}
