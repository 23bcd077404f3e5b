// The current generation of an index opened for an update: one connection
// with the meta database as "main" and each part attached as "p0", "p1", ...,
// so that one transaction changes them all or none (SQLite commits attached
// databases together through a journal of their journals). One struct owns
// the connection and the statements of every part, opened in one place.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vex/part.h"
#include "vex/sql.h"
#include "vex/store.h"

class ixdb {
 public:
  // Opens the current generation for reading and writing. False when there
  // is none (`missing` set) or it cannot be read as one (db() tells why).
  bool open(bool* missing);
  // Lets go of the connection (before the generation is replaced).
  void close();
  sql_db& db() { return db_; }
  // After a failed open: the index is of another format (made by another
  // version of vex), not damaged.
  bool other_format() const { return store_meta_other_format(meta_); }
  const store_meta& meta() const { return meta_; }
  int parts() const { return static_cast<int>(readers_.size()); }
  part_reader& reader(int k) { return *readers_[k]; }
  part_writer& writer(int k) { return *writers_[k]; }
  const std::string& dir() const { return dir_; }

 private:
  sql_db db_;
  store_meta meta_;
  std::string dir_;
  std::vector<std::string> schemas_;
  std::vector<std::unique_ptr<part_reader>> readers_;
  std::vector<std::unique_ptr<part_writer>> writers_;
};
