/*
 * Finds an index on disk, reads and writes its settings database, and moves the index between
 * generations so that a crash leaves something the next command can tidy. store_find walks upward
 * looking for a .vex directory. store_meta_create writes seven settings keys, the part bounds and,
 * for a list-made index, the file list; store_meta_read accepts only that exact shape back. A full
 * build takes a directory from store_new_build_dir, fills it, and store_switch renames it to
 * gen.N, swaps the current link and renames VDEFS.next over VDEFS. store_tidy finishes or discards
 * what an interrupted writer left, using store_identity strings to tell which.
 */
#include "vex/store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "common/message.h"
#include "vex/pause.h"

namespace {

// Raised whenever what the tables or the file records hold changes: an index
// of another format reads as unsound, and is made anew.
constexpr const char* kFormat = "vex-index 4";

// The files an index of an earlier vex kept, besides VDEFS.
constexpr const char* kOldFiles[] = {"VREFS",      ".vex/files", ".vex/info", ".vex/ids",
                                     ".vex/asked", ".vex/meta",  ".vex/list", ".vex/dirty"};

// lstat examines the link itself, so a link whose generation is gone still counts.
bool is_link(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// "gen.N" or "build.N" with N digits.
bool numbered(const char* name, const char* stem) {
  // Example with stem "gen.": "gen.12" is true, while "gen." (nothing after the stem) and "gen.1a"
  // are false.
  const size_t n = std::strlen(stem);
  if (std::strncmp(name, stem, n) != 0 || name[n] == '\0')
    return false;
  for (const char* p = name + n; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9')
      return false;
  }
  return true;
}

// The error_code overload never throws: a missing path or a partial removal is silently dropped.
void remove_tree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

}  // namespace

// Each loop tests DIR/.vex, then moves up one level and prepends the dropped name to rest. For
// T/proj/a/b with the index at T/proj, rest becomes "b/", then "a/b/", and the third test
// succeeds.
bool store_find(const std::string& start, std::string* root, std::string* prefix) {
  std::string dir = start;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  std::string rest;
  for (;;) {
    // At the filesystem root dir is "/", so the base is "/.vex" rather than "//.vex".
    const std::string base = (dir == "/" ? std::string() : dir) + "/" + STORE_DIR;
    // Any one of the current link, a meta file or the lock marks an index, so an index without a
    // current generation is found too.
    if (is_link(base + "/current") || exists(base + "/meta") || exists(base + "/lock")) {
      *root = dir;
      *prefix = rest;
      return true;
    }
    if (dir == "/" || dir.empty())
      return false;
    const size_t slash = dir.rfind('/');
    rest = dir.substr(slash + 1) + "/" + rest;
    dir = slash == 0 ? "/" : dir.substr(0, slash);
  }
}

bool store_is_old_layout() {
  for (const char* f : kOldFiles) {
    if (exists(f))
      return true;
  }
  return false;
}

void store_remove_old_layout() {
  for (const char* f : kOldFiles) remove_tree(f);
  // Besides everything store_is_old_layout tests, VSYMS and .vex/new are removed as well.
  remove_tree("VSYMS");
  remove_tree(".vex/new");
}

int store_part_of(const store_meta& m, const std::string& path) {
  // The last part whose lower bound is not above the path.
  auto it = std::upper_bound(m.bounds.begin(), m.bounds.end(), path);
  const int k = static_cast<int>(it - m.bounds.begin()) - 1;
  return k < 0 ? 0 : k;
}

std::string store_current_dir() {
  char buf[64];
  const ssize_t n = readlink(STORE_CURRENT, buf, sizeof buf - 1);
  if (n <= 0)
    return "";
  buf[n] = '\0';
  // A link to anything but a bare gen.N name yields "", the same as no link.
  if (!numbered(buf, "gen."))
    return "";
  return std::string(STORE_DIR) + "/" + buf;
}

std::string store_part_path(const std::string& gen, int k) {
  return gen + "/part." + std::to_string(k) + ".db";
}

std::string store_meta_path(const std::string& gen) { return gen + "/meta.db"; }

bool store_meta_create(sql_db& db, const store_meta& m) {
  if (!db.exec("CREATE TABLE meta(key TEXT PRIMARY KEY, value BLOB NOT NULL);"
               "CREATE TABLE bound(part INTEGER PRIMARY KEY, low BLOB NOT NULL);"
               "CREATE TABLE list(path BLOB PRIMARY KEY) WITHOUT ROWID;"))
    return false;
  sql_stmt put(db, "INSERT INTO meta VALUES(?, ?)");
  // Seven keys are written, and store_meta_read counts the same seven and rejects any other
  // number, so a key added here must be read there too.
  const std::pair<const char*, std::string> kv[] = {
      {"format", kFormat},
      {"langmap", m.langmap},
      {"notfunction", m.notfunction},
      {"source", m.from_list ? "list" : "walk"},
      {"rules", m.modern ? "modern" : "classic"},
      {"vdefs_next", m.vdefs_next},
      {"chunk", std::to_string(m.chunk)},
  };
  for (const auto& [k, v] : kv) put.bind_text(1, k).bind(2, v).run();
  sql_stmt bound(db, "INSERT INTO bound VALUES(?, ?)");
  // Each bound is stored under its index as part number, and store_meta_read requires these
  // numbers to run 0, 1, 2 and so on without gaps.
  for (size_t i = 0; i < m.bounds.size(); ++i)
    bound.bind(1, static_cast<int64_t>(i)).bind(2, m.bounds[i]).run();
  sql_stmt list(db, "INSERT INTO list VALUES(?)");
  for (const std::string& p : m.list) list.bind(1, p).run();
  return !db.failed();
}

bool store_meta_update(sql_db& db, const store_meta& old, const store_meta& m) {
  // Nothing written when nothing changes: a commit that touches one part
  // alone needs no journal over several files.
  if (m.vdefs_next != old.vdefs_next) {
    sql_stmt put(db, "INSERT OR REPLACE INTO main.meta VALUES(?, ?)");
    put.bind_text(1, "vdefs_next").bind(2, m.vdefs_next).run();
  }
  // A walk-built index keeps no list, so nothing is written for it.
  if (m.from_list && m.list != old.list) {
    db.exec("DELETE FROM main.list");
    sql_stmt list(db, "INSERT INTO main.list VALUES(?)");
    for (const std::string& p : m.list) list.bind(1, p).run();
  }
  return !db.failed();
}

bool store_meta_read(sql_db& db, store_meta* m) {
  *m = store_meta();
  bool format = false;
  int keys = 0;
  {
    sql_stmt st(db, "SELECT key, value FROM main.meta");
    while (st.step()) {
      const std::string_view k = st.blob(0), v = st.blob(1);
      // Only the seven known keys count, because the else branch takes back unknown ones. Since
      // key is the primary key, no key can count twice.
      ++keys;
      if (k == "format") {
        // The format is kept even when it differs, so store_meta_other_format can tell another
        // version's index from a damaged one.
        m->format = v;
        format = v == kFormat;
      } else if (k == "langmap")
        m->langmap = v;
      else if (k == "notfunction")
        m->notfunction = v;
      else if (k == "source")
        m->from_list = v == "list";
      else if (k == "rules")
        m->modern = v == "modern";
      else if (k == "vdefs_next")
        m->vdefs_next = v;
      else if (k == "chunk")
        m->chunk = std::atoll(std::string(v).c_str());
      else
        --keys;
    }
  }
  {
    sql_stmt st(db, "SELECT part, low FROM main.bound ORDER BY part");
    while (st.step()) {
      if (st.i64(0) != static_cast<int64_t>(m->bounds.size()))
        return false;
      m->bounds.emplace_back(st.blob(1));
    }
  }
  if (m->from_list) {
    sql_stmt st(db, "SELECT path FROM main.list ORDER BY path");
    while (st.step()) m->list.emplace_back(st.blob(0));
  }
  // Bounds must hold 1 to STORE_PARTS_MAX entries, begin with "" so every path has a part, and be
  // sorted for store_part_of's upper_bound.
  const bool bounds_ok = !m->bounds.empty() && m->bounds.size() <= STORE_PARTS_MAX &&
                         m->bounds[0].empty() && std::is_sorted(m->bounds.begin(), m->bounds.end());
  // atoll gives 0 for text that is not a number, so a bad chunk value also fails here.
  return !db.failed() && format && keys == 7 && bounds_ok && m->chunk > 0;
}

bool store_meta_other_format(const store_meta& m) {
  return !m.format.empty() && m.format != kFormat;
}

std::string store_identity(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0)
    return "";
  char buf[96];
  std::snprintf(buf, sizeof buf, "%llu %llu %lld", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_size));
  return buf;
}

bool store_untidy() { return exists(STORE_VDEFS_NEXT); }

void store_tidy(const store_meta* meta) {
  if (exists(STORE_VDEFS_NEXT)) {
    if (meta != nullptr && !meta->vdefs_next.empty() &&
        store_identity(STORE_VDEFS_NEXT) == meta->vdefs_next) {
      // The commit that wanted it went through: finish its rename.
      if (std::rename(STORE_VDEFS_NEXT, STORE_VDEFS) == 0)
        store_sync_path(".");
    } else {
      unlink(STORE_VDEFS_NEXT);
    }
  }
  // If the link is missing or foreign, current is "" and every gen.N is removed.
  const std::string current = store_current_dir();
  DIR* d = opendir(STORE_DIR);
  if (d == nullptr)
    return;
  // Paths are removed only after closedir, so the directory is not changed while readdir walks it.
  std::vector<std::string> stale;
  while (dirent* e = readdir(d)) {
    const std::string path = std::string(STORE_DIR) + "/" + e->d_name;
    if ((numbered(e->d_name, "gen.") && path != current) || numbered(e->d_name, "build."))
      stale.push_back(path);
    else if (std::strncmp(e->d_name, "current.", 8) == 0)
      stale.push_back(path);  // a link that was never renamed in
    else if (std::strncmp(e->d_name, ".VDEFS.next.", 12) == 0)
      stale.push_back(path);  // the database layer's temporary VDEFS.next, never completed
  }
  closedir(d);
  for (const std::string& p : stale) remove_tree(p);
}

bool store_sync_path(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

std::string store_new_build_dir() {
  // The number grows with time, so that a later build never takes the name
  // of one that is still current.
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  // Microseconds since the epoch: 1.5 s after it gives 1500000.
  unsigned long long n =
      static_cast<unsigned long long>(ts.tv_sec) * 1000000ull + ts.tv_nsec / 1000;
  for (;; ++n) {
    std::string dir = std::string(STORE_DIR) + "/build." + std::to_string(n);
    if (mkdir(dir.c_str(), 0755) == 0)
      return dir;
    // Only a name clash moves on to n + 1. Any other mkdir failure returns "" with errno set.
    if (errno != EEXIST)
      return "";
  }
}

bool store_switch(const std::string& build_dir) {
  // Example: ".vex/build.123" gives number "123", gen ".vex/gen.123" and temporary link
  // ".vex/current.123".
  const std::string number = build_dir.substr(build_dir.rfind('.') + 1);
  const std::string gen_name = "gen." + number;
  const std::string gen = std::string(STORE_DIR) + "/" + gen_name;
  const std::string link_tmp = std::string(STORE_CURRENT) + "." + number;
  // If a later step fails, this gen.N stays behind without being current, and store_tidy removes
  // it.
  if (std::rename(build_dir.c_str(), gen.c_str()) != 0)
    return false;
  unlink(link_tmp.c_str());
  if (symlink(gen_name.c_str(), link_tmp.c_str()) != 0)
    return false;
  // rename replaces current in one step, so the link names either the old generation or the new
  // one.
  if (std::rename(link_tmp.c_str(), STORE_CURRENT) != 0) {
    const int err = errno;
    unlink(link_tmp.c_str());
    errno = err;
    return false;
  }
  store_sync_path(STORE_DIR);
  // From here the new generation is current; VDEFS follows it.
  pause_point("rename");
  // Returns true even if this rename fails. The new generation is already current, and store_tidy
  // completes the rename because its identity was recorded.
  if (exists(STORE_VDEFS_NEXT) && std::rename(STORE_VDEFS_NEXT, STORE_VDEFS) == 0)
    store_sync_path(".");
  return true;
}
