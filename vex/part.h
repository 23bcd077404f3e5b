// One part of an index: the files of a range of paths, in one database.
//
//   file(id, path, mtime, ctime, size, ino, racy)
//                        the files and the stat signature each was scanned at;
//                        id numbers the file within the part
//   rec(id, data)        what the scanner found in the file (vex/codec.h:
//                        its definitions, its uses of each name, its includes)
//   post(name, chunk, data)
//                        for each name defined or used in the part, per chunk
//                        of CODEC_CHUNK file numbers: which files use it, call
//                        it, and where they define it (vex/codec.h)
//   incl(name, chunk, data)
//                        for each last component of an #include path, the
//                        files (numbers, as a posting without definitions)
//                        that include it
//
// A part reads and writes through a connection on which its database is
// `schema` ("main" or the name it is attached under).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vex/codec.h"
#include "vex/files.h"
#include "vex/sql.h"

bool part_create(sql_db& db, const char* schema);

struct part_file {
  int64_t id = 0;
  std::string path;
  files_sig sig;
  bool racy = false;
};

// The statements a reader of one part uses, prepared once.
class part_reader {
 public:
  part_reader(sql_db& db, const char* schema);
  sql_db& db() { return db_; }

  // The numbers of the part's files lie from `first` up to below `end`.
  bool file_ids(int64_t* first, int64_t* end);
  // Calls fn(id, path, sig, racy) for every file numbered from `from` up to
  // below `to`, in no order; the path is valid during the call. False on a
  // failure of the database.
  template <class F>
  bool each_file(int64_t from, int64_t to, F fn);
  // The path of file `id`; false when there is none.
  bool path_of(int64_t id, std::string* path);
  // The path and signature of file `id`; false when there is none.
  bool file_info(int64_t id, part_file* f);
  // The file with this path; false when there is none.
  bool file_of(const std::string& path, int64_t* id);
  // The record of file `id` (its bytes); false when there is none.
  bool record(int64_t id, std::string* data);
  // Calls fn(name, chunk, data) for every posting row of `name`, or with
  // `prefix` of every name that begins with it, in name and chunk order.
  // `table` is "post" or "incl".
  template <class F>
  bool postings(const char* table, std::string_view name, bool prefix, F fn);

 private:
  // 0: one name, 1: a range of names, 2: every name from one on.
  sql_stmt& post_stmt(const char* table, int how);
  sql_db& db_;
  std::string schema_;
  sql_stmt files_, file_ids_, path_of_, file_info_, file_of_, record_;
  sql_stmt post_exact_, post_range_, post_from_, incl_exact_, incl_range_, incl_from_;
};

// The first key after every key that begins with `prefix`, for a range
// scan; "" when there is none (all bytes 0xff).
std::string part_prefix_end(std::string_view prefix);

template <class F>
bool part_reader::postings(const char* table, std::string_view name, bool prefix, F fn) {
  const std::string end = prefix ? part_prefix_end(name) : std::string();
  sql_stmt& st = post_stmt(table, !prefix ? 0 : end.empty() ? 2 : 1);
  st.bind(1, name);
  if (prefix && !end.empty())
    st.bind(2, end);
  while (st.step()) fn(st.blob(0), st.i64(1), st.blob(2));
  return !db_.failed();
}

// The statements a writer of one part uses.
class part_writer {
 public:
  part_writer(sql_db& db, const char* schema);
  bool put_file(const part_file& f, std::string_view record);
  bool drop_file(int64_t id);
  // Replaces the posting row (name, chunk) of `table`; an empty `data`
  // removes it.
  bool put_posting(const char* table, std::string_view name, int64_t chunk, std::string_view data);
  // Adds a new row (a build, in key order).
  bool add_posting(const char* table, std::string_view name, int64_t chunk, std::string_view data);
  // The posting row (name, chunk), or "" when there is none.
  bool get_posting(const char* table, std::string_view name, int64_t chunk, std::string* data);
  // The number a new file gets.
  bool next_id(int64_t* id);

 private:
  sql_db& db_;
  std::string schema_;
  sql_stmt put_file_, put_rec_, drop_file_, drop_rec_, next_id_;
  sql_stmt put_post_, del_post_, get_post_, put_incl_, del_incl_, get_incl_, add_post_, add_incl_;
};

template <class F>
bool part_reader::each_file(int64_t from, int64_t to, F fn) {
  files_.bind(1, from).bind(2, to);
  while (files_.step()) {
    files_sig sig;
    sig.mtime_ns = files_.i64(2);
    sig.ctime_ns = files_.i64(3);
    sig.size = files_.i64(4);
    sig.ino = files_.i64(5);
    fn(files_.i64(0), files_.blob(1), sig, files_.i64(6) != 0);
  }
  return !db_.failed();
}
