#include "vex/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/message.h"

bool store_find(const std::string& start, std::string* root, std::string* prefix) {
  std::string dir = start;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  std::string rest;
  for (;;) {
    std::string probe = (dir == "/" ? std::string() : dir) + "/" + STORE_DIR + "/meta";
    struct stat st;
    if (stat(probe.c_str(), &st) == 0 ||
        stat(((dir == "/" ? std::string() : dir) + "/" + STORE_DIR + "/dirty").c_str(), &st) == 0) {
      *root = dir;
      *prefix = rest;
      return true;
    }
    if (dir == "/" || dir.empty())
      return false;
    size_t slash = dir.rfind('/');
    rest = dir.substr(slash + 1) + "/" + rest;
    dir = slash == 0 ? "/" : dir.substr(0, slash);
  }
}

bool store_meta_read(const char* path, store_meta* meta) {
  FILE* f = std::fopen(path, "r");
  if (f == nullptr)
    return false;
  char* line = nullptr;
  size_t cap = 0;
  ssize_t n;
  bool magic = false;
  while ((n = getline(&line, &cap, f)) > 0) {
    if (line[n - 1] == '\n')
      line[n - 1] = '\0';
    std::string s = line;
    if (s == "vex-index 1") {
      magic = true;
    } else if (s.rfind("langmap ", 0) == 0) {
      meta->langmap = s.substr(8);
    } else if (s.rfind("notfunction ", 0) == 0) {
      meta->notfunction = s.substr(12);
    } else if (s == "source list") {
      meta->from_list = true;
    } else if (s == "source walk") {
      meta->from_list = false;
    } else if (s == "scan modern") {
      meta->modern = true;
    } else if (s == "scan classic") {
      meta->modern = false;
    } else if (s.rfind("next-id ", 0) == 0) {
      meta->next_id = std::atol(s.c_str() + 8);
    }
  }
  free(line);
  std::fclose(f);
  return magic;
}

void store_meta_write(const char* path, const store_meta& meta) {
  FILE* f = std::fopen(path, "w");
  if (f == nullptr)
    fatal_code(2, "cannot write '%s': %s.", path, std::strerror(errno));
  std::fprintf(f, "vex-index 1\nlangmap %s\nnotfunction %s\nsource %s\nnext-id %ld\nscan %s\n",
               meta.langmap.c_str(), meta.notfunction.c_str(), meta.from_list ? "list" : "walk",
               meta.next_id, meta.modern ? "modern" : "classic");
  if (std::fflush(f) != 0 || fsync(fileno(f)) != 0) {
    int err = errno;
    std::fclose(f);
    fatal_code(2, "cannot write '%s': %s.", path, std::strerror(err));
  }
  if (std::fclose(f) != 0)
    fatal_code(2, "cannot write '%s': %s.", path, std::strerror(errno));
}

std::string store_file_head(const store_file& f) {
  return std::to_string(f.id) + " " + files_sig_text(f.sig) + (f.racy ? " racy" : "");
}

bool store_file_parse_head(const char* text, store_file* f) {
  char* end = nullptr;
  f->id = std::strtol(text, &end, 10);
  if (end == text || *end != ' ' || !files_sig_parse(end + 1, &f->sig))
    return false;
  size_t n = std::strlen(text);
  f->racy = n >= 5 && std::strcmp(text + n - 5, " racy") == 0;
  return true;
}

std::string store_file_body(const store_file& f) {
  std::string s = "v1";
  for (const auto& [line, name] : f.defs) {
    s += "\nd ";
    s += std::to_string(line);
    s += ' ';
    s += name;
  }
  for (const std::string& name : f.names) {
    s += "\nn ";
    s += name;
  }
  return s;
}

bool store_file_parse_body(const char* text, store_file* f) {
  f->defs.clear();
  f->names.clear();
  if (std::strncmp(text, "v1", 2) != 0)
    return false;
  const char* nl = std::strchr(text, '\n');
  while (nl != nullptr) {
    const char* p = nl + 1;
    nl = std::strchr(p, '\n');
    std::string item = nl ? std::string(p, nl) : std::string(p);
    if (item.size() < 3 || item[1] != ' ')
      return false;
    if (item[0] == 'd') {
      size_t sp = item.find(' ', 2);
      if (sp == std::string::npos)
        return false;
      f->defs.emplace_back(std::atoi(item.c_str() + 2), item.substr(sp + 1));
    } else if (item[0] == 'n') {
      f->names.push_back(item.substr(2));
    } else {
      return false;
    }
  }
  return true;
}

std::string store_id_text(long id) {
  char digits[32];
  char* p = digits + sizeof digits;
  *--p = '\0';
  unsigned long v = static_cast<unsigned long>(id);
  do {
    *--p = "0123456789abcdefghijklmnopqrstuvwxyz"[v % 36];
    v /= 36;
  } while (v != 0);
  return p;
}

std::string store_use_key(const std::string& name, long id) {
  return name + " " + store_id_text(id);
}

bool store_use_key_split(const char* key, std::string* name, std::string* id) {
  const char* sp = std::strrchr(key, ' ');
  if (sp == nullptr || sp == key || sp[1] == '\0')
    return false;
  name->assign(key, sp);
  id->assign(sp + 1);
  return true;
}

bool store_lines_parse(const char* data, std::vector<int>* lines) {
  lines->clear();
  const char* p = data;
  for (;;) {
    char* end = nullptr;
    long v = std::strtol(p, &end, 10);
    if (end == p || v < 0)
      return false;
    lines->push_back(static_cast<int>(v));
    if (*end == '\0')
      return true;
    if (*end != ',')
      return false;
    p = end + 1;
  }
}

std::string store_hash_file(const char* path) {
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

bool store_sync_path(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

void store_mark_dirty() {
  int fd = open(STORE_DIRTY, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || fsync(fd) != 0)
    fatal_code(2, "cannot write '%s': %s.", STORE_DIRTY, std::strerror(errno));
  close(fd);
  store_sync_path(STORE_DIR);
}

void store_clear_dirty() {
  if (unlink(STORE_DIRTY) != 0 && errno != ENOENT)
    fatal_code(2, "cannot remove '%s': %s.", STORE_DIRTY, std::strerror(errno));
  store_sync_path(STORE_DIR);
}
