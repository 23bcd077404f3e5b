// One part of an index: the files of a range of paths, in one database.
//
//   file(id, path, mtime, ctime, size, ino, racy)
//                        the files and the stat signature each was scanned at;
//                        id numbers the file within the part
//   rec(id, data)        what the scanner found in the file (vex/codec.h:
//                        its definitions, its uses of each name, its includes)
//   post(key, data)      for each name defined or used in the part, per chunk
//                        of CODEC_CHUNK file numbers, an entry: which files
//                        use it, call it, and where they define it
//                        (vex/codec.h)
//   incl(key, data)      for each last component of an #include path, per
//                        chunk, an entry: the files (numbers, as a posting
//                        without definitions) that include it
//
// The entries of post and incl are kept in blocks of about a page: a row
// holds consecutive entries in (name, chunk) order and is keyed by its
// first, "NAME\0" and the chunk as four bytes big-endian. Within a block
// each name is written as the length of the prefix it shares with the one
// before and the rest: most of a part's names are long and alike (the
// register macros of generated headers), and a row per entry would cost more
// in keys and cell headers than the entries themselves.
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
  // Calls fn(name, chunk, data) for every entry of `name`, or with `prefix`
  // of every name that begins with it, in name and chunk order, while fn
  // returns true. `table` is "post" or "incl". False on a failure of the
  // database or a block that is not what the index writes (damaged()).
  template <class F>
  bool entries(const char* table, std::string_view name, bool prefix, F fn);
  // The same, for every entry.
  template <class F>
  bool postings(const char* table, std::string_view name, bool prefix, F fn) {
    return entries(table, name, prefix, [&](std::string_view n, int64_t c, std::string_view d) {
      fn(n, c, d);
      return true;
    });
  }
  // Whether a block read was damaged.
  bool damaged() const { return damaged_; }

 private:
  // The statements of one table of entries.
  struct table_stmts {
    table_stmts(sql_db& db, const std::string& schema, const char* table);
    sql_stmt before, from, range;
  };
  table_stmts& table(const char* name) { return name[0] == 'i' ? incl_ : post_; }
  sql_db& db_;
  std::string schema_;
  sql_stmt files_, file_ids_, path_of_, file_info_, file_of_, record_;
  table_stmts post_, incl_;
  bool damaged_ = false;
};

// The first key after every key that begins with `prefix`, for a range
// scan; "" when there is none (all bytes 0xff).
std::string part_prefix_end(std::string_view prefix);

// The key of entry (name, chunk).
std::string part_key(std::string_view name, int64_t chunk);

// Reads the entries of one block, in order, from its key and data; any
// entry that is not what the index writes (cut short, out of order) ends
// the block as damaged.
class part_block_reader {
 public:
  part_block_reader(std::string_view key, std::string_view data);
  // The next entry: false at the end of the block or when it is damaged.
  bool next();
  bool ok() const { return ok_; }
  const std::string& name() const { return name_; }
  int64_t chunk() const { return chunk_; }
  std::string_view data() const { return data_; }

 private:
  codec_reader r_;
  std::string name_;
  int64_t chunk_ = -1;
  std::string_view data_;
  bool first_ = true;
  bool ok_ = true;
};

template <class F>
bool part_reader::entries(const char* table_name, std::string_view name, bool prefix, F fn) {
  table_stmts& t = table(table_name);
  // Every entry of the name(s) lies at or after `lo`, and before `hi`;
  // the block holding the first may begin before `lo`.
  std::string lo(name), hi;
  if (prefix) {
    hi = part_prefix_end(name);
  } else {
    lo.push_back('\0');
    hi.assign(name).push_back('\1');
  }
  std::string start = lo;
  t.before.bind(1, lo);
  if (t.before.step()) {
    start.assign(t.before.blob(0));
    t.before.reset();
  }
  sql_stmt& st = hi.empty() ? t.from : t.range;
  st.bind(1, start);
  if (!hi.empty())
    st.bind(2, hi);
  bool go = true;
  while (go && st.step()) {
    part_block_reader b(st.blob(0), st.blob(1));
    while (go && b.next()) {
      const std::string& n = b.name();
      if (n < name)
        continue;
      if (prefix ? n.compare(0, name.size(), name) != 0 : n != name)
        go = false;  // past the last one wanted
      else
        go = fn(std::string_view(n), b.chunk(), b.data());
    }
    if (!b.ok()) {
      damaged_ = true;
      go = false;
    }
  }
  if (!go)
    st.reset();
  return !db_.failed() && !damaged_;
}

// The statements a writer of one part uses.
class part_writer {
 public:
  part_writer(sql_db& db, const char* schema);
  bool put_file(const part_file& f, std::string_view record);
  bool drop_file(int64_t id);
  // Replaces the entry (name, chunk) of `table`; an empty `data` removes
  // it. Entries are changed in their block, which is written by finish()
  // or when an entry of another block is wanted.
  bool put_posting(const char* table, std::string_view name, int64_t chunk, std::string_view data);
  // Adds a new entry (a build, after every entry added to the table).
  bool add_posting(const char* table, std::string_view name, int64_t chunk, std::string_view data);
  // The entry (name, chunk), or "" when there is none. False on a failure
  // of the database or a damaged block (damaged()).
  bool get_posting(const char* table, std::string_view name, int64_t chunk, std::string* data);
  // Writes the blocks still held. False on a failure.
  bool finish();
  bool damaged() const { return damaged_; }
  // The number a new file gets.
  bool next_id(int64_t* id);

 private:
  struct entry {
    std::string name;
    int64_t chunk;
    std::string data;
  };
  // A block of one table: being filled by a build, or read from its row
  // and changed by an update.
  struct block {
    block(sql_db& db, const std::string& schema, const char* table);
    sql_stmt at_or_before, first, after, put, drop;
    // A build's block: the key of its first entry, its data so far, and
    // the name of its last entry.
    std::string built_key, built, built_last;
    bool open = false;  // an update's block is held
    bool has_row = false;
    bool is_first = false;  // no row lies before it
    bool dirty = false;
    std::string row, next;  // its row's key, and the next row's ("" none)
    std::vector<entry> entries;
  };
  block& table(const char* name) { return name[0] == 'i' ? incl_ : post_; }
  // Makes the block that holds key `k` the one held; false on a failure.
  bool hold(block& b, const std::string& k);
  // Writes the held block back, cut in blocks of the usual size.
  bool release(block& b);
  // Adds an entry after the last to the block being built, writing the
  // block first when the entry would make it larger than a block should be.
  bool append(block& b, std::string_view name, int64_t chunk, std::string_view data);
  // Writes the block being built, if it holds an entry.
  bool write_built(block& b);
  sql_db& db_;
  std::string schema_;
  sql_stmt put_file_, put_rec_, drop_file_, drop_rec_, next_id_;
  block post_, incl_;
  bool damaged_ = false;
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
