/*
 * Opens the meta database read-write as the connection's main schema and attaches each part listed
 * by the meta's bounds as p0, p1, and so on. It then builds one reader and one writer per part on
 * that one connection. close undoes this.
 */
#include "vex/ixdb.h"

#include <unistd.h>

// The part readers and writers are built on db_, so they are dropped before the connection they
// use.
void ixdb::close() {
  readers_.clear();
  writers_.clear();
  db_.close();
}

bool ixdb::open(bool* missing) {
  *missing = false;
  dir_ = store_current_dir();
  if (dir_.empty() || access(store_meta_path(dir_).c_str(), F_OK) != 0) {
    *missing = true;
    return false;
  }
  if (!db_.open(store_meta_path(dir_), SQL_WRITE))
    return false;
  // An update's pages stay in memory until the commit, so that nothing is
  // written while readers may be reading.
  db_.exec("PRAGMA cache_size=-262144;");
  // A meta that cannot be read, with no SQLite error to say why, is marked corrupt so that db()
  // reports a reason.
  if (!store_meta_read(db_, &meta_)) {
    if (!db_.failed())
      db_.fail(SQLITE_CORRUPT);
    return false;
  }
  schemas_.clear();
  for (size_t k = 0; k < meta_.bounds.size(); ++k) {
    schemas_.push_back("p" + std::to_string(k));
    const std::string path = store_part_path(dir_, static_cast<int>(k));
    if (access(path.c_str(), F_OK) != 0) {
      *missing = true;
      return false;
    }
    if (!db_.attach(path, schemas_.back().c_str(), SQL_WRITE))
      return false;
    db_.exec(("PRAGMA " + schemas_.back() + ".cache_size=-65536;").c_str());
  }
  for (const std::string& s : schemas_) {
    readers_.push_back(std::make_unique<part_reader>(db_, s.c_str()));
    writers_.push_back(std::make_unique<part_writer>(db_, s.c_str()));
  }
  return !db_.failed();
}
