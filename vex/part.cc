/*
 * Keeps one part of the index in SQLite tables whose SQL is written with '@' standing for the
 * schema name: files with their stat signature, a record for each file, and two posting tables,
 * post and incl. A posting table stores blocks: each row's key is the first entry's name, a NUL
 * byte and a 4-byte chunk number, and its data front-codes the entries that follow in (name,
 * chunk) order, up to about kBlockBytes. part_block_reader decodes a block and checks that order.
 * part_reader prepares its lookups once. part_writer keeps one decoded block per table in memory,
 * loaded by hold for the key in question and written back by release only when changed, so finish
 * must run after the last change.
 */
#include "vex/part.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

// `sql` with every '@' replaced by the schema name.
std::string in_schema(const std::string& schema, const char* sql) {
  // The text is copied as it is, with no quoting: "@.file" under schema "main" becomes
  // "main.file".
  std::string out;
  for (const char* p = sql; *p != '\0'; ++p) {
    if (*p == '@')
      out += schema;
    else
      out += *p;
  }
  return out;
}

// `sql` with every '@' replaced by `table` of the schema.
std::string on_table(const std::string& schema, const char* table, const char* sql) {
  // For example, schema "main" and table "post" make '@' stand for "main.post".
  return in_schema(schema + "." + table, sql);
}

}  // namespace

bool part_create(sql_db& db, const char* schema) {
  const std::string sql =
      in_schema(schema,
                "CREATE TABLE @.file(id INTEGER PRIMARY KEY, path BLOB NOT NULL UNIQUE,"
                " mtime INTEGER NOT NULL, ctime INTEGER NOT NULL, size INTEGER NOT NULL,"
                " ino INTEGER NOT NULL, racy INTEGER NOT NULL);"
                "CREATE TABLE @.rec(id INTEGER PRIMARY KEY, data BLOB NOT NULL);"
                "CREATE TABLE @.post(key BLOB PRIMARY KEY, data BLOB NOT NULL) WITHOUT ROWID;"
                "CREATE TABLE @.incl(key BLOB PRIMARY KEY, data BLOB NOT NULL) WITHOUT ROWID;");
  return db.exec(sql.c_str());
}

// The key is the name, a NUL and the low 32 bits of chunk, most significant byte first: ("f", 258)
// gives "f\0\0\0\x01\x02". Because NUL sorts below every other byte, byte order of keys follows
// (name, chunk) order for names without NUL bytes.
std::string part_key(std::string_view name, int64_t chunk) {
  std::string k(name);
  k.push_back('\0');
  for (int s = 24; s >= 0; s -= 8) k.push_back(static_cast<char>(chunk >> s));
  return k;
}

namespace {

// A block is closed before an entry would take it past this many bytes of
// key and data: SQLite keeps a cell of up to about a quarter of a page in
// the page itself, so a block is read with one page and rewritten cheaply.
constexpr size_t kBlockBytes = 1000;

// Appends entry (name, chunk, data) to a block's data, after the entry
// named `last` (the block's first is written as its data alone, its name
// and chunk being the block's key).
void block_append(std::string* out, std::string_view last, bool first, std::string_view name,
                  int64_t chunk, std::string_view data) {
  // Each entry after the first stores how many leading bytes it shares with the previous name,
  // then the rest: after "kmalloc", "kmalloc_node" is stored as 7 and "_node".
  if (!first) {
    size_t shared = 0;
    const size_t most = std::min(last.size(), name.size());
    while (shared < most && last[shared] == name[shared]) ++shared;
    codec_put(out, shared);
    codec_put_str(out, name.substr(shared));
    codec_put(out, static_cast<uint64_t>(chunk));
  }
  codec_put_str(out, data);
}

// The bytes block_append adds at most for this entry.
size_t entry_bytes(std::string_view name, std::string_view data) {
  // A bound, not an exact size: the name and data plus 40 bytes for the numbers block_append
  // writes around them.
  return name.size() + data.size() + 4 * 10;
}

}  // namespace

part_block_reader::part_block_reader(std::string_view key, std::string_view data) : r_(data) {
  // The key: "NAME\0" and four bytes of chunk.
  if (key.size() < 5 || key[key.size() - 5] != '\0') {
    ok_ = false;
    return;
  }
  name_.assign(key.substr(0, key.size() - 5));
  chunk_ = 0;
  for (size_t i = key.size() - 4; i < key.size(); ++i)
    chunk_ = chunk_ << 8 | static_cast<unsigned char>(key[i]);
}

bool part_block_reader::next() {
  if (!ok_)
    return false;
  // The first entry's name and chunk come from the key, so only its data is read here.
  if (first_) {
    first_ = false;
  } else {
    if (r_.at_end())
      return false;
    const uint64_t shared = r_.num();
    const std::string_view rest = r_.str();
    const uint64_t chunk = r_.num();
    // A shared length longer than the previous name cannot come from block_append, so it marks the
    // block as damaged.
    if (!r_.ok() || shared > name_.size()) {
      ok_ = false;
      return false;
    }
    // Each entry comes after the one before, in (name, chunk) order.
    bool after;
    // Example: after ("kmalloc", 3), an entry with shared 7, empty rest and chunk 3 is not after
    // it and stops the reader; shared 7 and rest "_node" is accepted.
    if (shared < name_.size())
      after = !rest.empty() &&
              static_cast<unsigned char>(rest[0]) > static_cast<unsigned char>(name_[shared]);
    else
      after = !rest.empty() || static_cast<int64_t>(chunk) > chunk_;
    // The chunk must also fit the 4 bytes a key can hold.
    if (!after || chunk > UINT32_MAX) {
      ok_ = false;
      return false;
    }
    name_.resize(shared);
    name_.append(rest);
    chunk_ = static_cast<int64_t>(chunk);
  }
  data_ = r_.str();
  // ok_ also records whether the data itself could be read, so a truncated last entry fails here.
  ok_ = r_.ok();
  return ok_;
}

std::string part_prefix_end(std::string_view prefix) {
  // Returns the smallest string above every string that begins with prefix: "ab" gives "ac" and
  // "ab\xff" also gives "ac"; a prefix of only 0xff bytes, or an empty one, gives "".
  std::string end(prefix);
  while (!end.empty() && static_cast<unsigned char>(end.back()) == 0xff) end.pop_back();
  if (!end.empty())
    end.back() = static_cast<char>(static_cast<unsigned char>(end.back()) + 1);
  return end;
}

part_reader::part_reader(sql_db& db, const char* schema)
    : db_(db),
      schema_(schema),
      files_(db, in_schema(schema_,
                           "SELECT id, path, mtime, ctime, size, ino, racy FROM @.file"
                           " WHERE id >= ?1 AND id < ?2")
                     .c_str()),
      file_ids_(db, in_schema(schema_,
                              "SELECT coalesce((SELECT min(id) FROM @.file), 0),"
                              " coalesce((SELECT max(id) FROM @.file), -1) + 1")
                        .c_str()),
      path_of_(db, in_schema(schema_, "SELECT path FROM @.file WHERE id = ?").c_str()),
      file_info_(db, in_schema(schema_,
                               "SELECT id, path, mtime, ctime, size, ino, racy FROM @.file"
                               " WHERE id = ?")
                         .c_str()),
      file_of_(db, in_schema(schema_, "SELECT id FROM @.file WHERE path = ?").c_str()),
      record_(db, in_schema(schema_, "SELECT data FROM @.rec WHERE id = ?").c_str()),
      post_(db, schema_, "post"),
      incl_(db, schema_, "incl") {}

part_reader::table_stmts::table_stmts(sql_db& db, const std::string& schema, const char* table)
    : before(db,
             on_table(schema, table, "SELECT key FROM @ WHERE key < ?1 ORDER BY key DESC LIMIT 1")
                 .c_str()),
      from(db,
           on_table(schema, table, "SELECT key, data FROM @ WHERE key >= ?1 ORDER BY key").c_str()),
      range(db, on_table(schema, table,
                         "SELECT key, data FROM @ WHERE key >= ?1 AND key < ?2 ORDER BY key")
                    .c_str()) {}

namespace {

// A row of `SELECT id, path, mtime, ctime, size, ino, racy`.
part_file file_row(const sql_stmt& st) {
  part_file f;
  f.id = st.i64(0);
  f.path = st.blob(1);
  f.sig.mtime_ns = st.i64(2);
  f.sig.ctime_ns = st.i64(3);
  f.sig.size = st.i64(4);
  f.sig.ino = st.i64(5);
  f.racy = st.i64(6) != 0;
  return f;
}

}  // namespace

// Each lookup binds, steps once and resets, so the prepared statement can be used again; false
// means no row.
bool part_reader::file_info(int64_t id, part_file* f) {
  file_info_.bind(1, id);
  const bool found = file_info_.step();
  if (found)
    *f = file_row(file_info_);
  file_info_.reset();
  return found;
}

bool part_reader::file_ids(int64_t* first, int64_t* end) {
  const bool row = file_ids_.step();
  if (row) {
    *first = file_ids_.i64(0);
    *end = file_ids_.i64(1);
  }
  file_ids_.reset();
  return row;
}

bool part_reader::path_of(int64_t id, std::string* path) {
  path_of_.bind(1, id);
  const bool found = path_of_.step();
  if (found)
    path->assign(path_of_.blob(0));
  path_of_.reset();
  return found;
}

bool part_reader::file_of(const std::string& path, int64_t* id) {
  file_of_.bind(1, path);
  const bool found = file_of_.step();
  if (found)
    *id = file_of_.i64(0);
  file_of_.reset();
  return found;
}

bool part_reader::record(int64_t id, std::string* data) {
  record_.bind(1, id);
  const bool found = record_.step();
  if (found)
    data->assign(record_.blob(0));
  record_.reset();
  return found;
}

part_writer::part_writer(sql_db& db, const char* schema)
    : db_(db),
      schema_(schema),
      put_file_(db,
                in_schema(schema_, "INSERT OR REPLACE INTO @.file VALUES(?,?,?,?,?,?,?)").c_str()),
      put_rec_(db, in_schema(schema_, "INSERT OR REPLACE INTO @.rec VALUES(?,?)").c_str()),
      drop_file_(db, in_schema(schema_, "DELETE FROM @.file WHERE id = ?").c_str()),
      drop_rec_(db, in_schema(schema_, "DELETE FROM @.rec WHERE id = ?").c_str()),
      next_id_(db, in_schema(schema_, "SELECT coalesce(max(id), -1) + 1 FROM @.file").c_str()),
      post_(db, schema_, "post"),
      incl_(db, schema_, "incl") {}

part_writer::block::block(sql_db& db, const std::string& schema, const char* table)
    : at_or_before(db, on_table(schema, table,
                                "SELECT key, data FROM @ WHERE key <= ?1 ORDER BY key DESC LIMIT 1")
                           .c_str()),
      first(db, on_table(schema, table, "SELECT key, data FROM @ ORDER BY key LIMIT 1").c_str()),
      after(
          db,
          on_table(schema, table, "SELECT key FROM @ WHERE key > ?1 ORDER BY key LIMIT 1").c_str()),
      put(db, on_table(schema, table, "INSERT INTO @(key, data) VALUES(?,?)").c_str()),
      drop(db, on_table(schema, table, "DELETE FROM @ WHERE key = ?").c_str()) {}

bool part_writer::put_file(const part_file& f, std::string_view record) {
  put_file_.bind(1, f.id)
      .bind(2, f.path)
      .bind(3, f.sig.mtime_ns)
      .bind(4, f.sig.ctime_ns)
      .bind(5, f.sig.size)
      .bind(6, f.sig.ino)
      .bind(7, f.racy ? 1 : 0);
  // The record is written only when the file row was; INSERT OR REPLACE lets the same id be
  // rewritten.
  return put_file_.run() && put_rec_.bind(1, f.id).bind(2, record).run();
}

bool part_writer::drop_file(int64_t id) {
  return drop_file_.bind(1, id).run() && drop_rec_.bind(1, id).run();
}

bool part_writer::append(block& b, std::string_view name, int64_t chunk, std::string_view data) {
  // The current block is written out before an entry that would take it past kBlockBytes; the
  // first entry of a block is never refused, so one large entry gets a block of its own.
  if (!b.built_key.empty() &&
      b.built_key.size() + b.built.size() + entry_bytes(name, data) > kBlockBytes &&
      !write_built(b))
    return false;
  const bool first = b.built_key.empty();
  // A block's key comes from its first entry, the one block_append writes as data only.
  if (first)
    b.built_key = part_key(name, chunk);
  block_append(&b.built, b.built_last, first, name, chunk, data);
  b.built_last.assign(name);
  return true;
}

bool part_writer::write_built(block& b) {
  // The building state is cleared even when the insert fails, so the next block starts empty.
  if (b.built_key.empty())
    return true;
  const bool ok = b.put.bind(1, b.built_key).bind(2, b.built).run();
  b.built_key.clear();
  b.built.clear();
  b.built_last.clear();
  return ok;
}

bool part_writer::add_posting(const char* table_name, std::string_view name, int64_t chunk,
                              std::string_view data) {
  return append(table(table_name), name, chunk, data);
}

bool part_writer::hold(block& b, const std::string& k) {
  // The loaded block still covers k when k is at or after its key (or it is the table's first
  // block) and below the next row's key.
  if (b.open && (b.is_first || k >= b.row) && (b.next.empty() || k < b.next))
    return true;
  if (!release(b))
    return false;
  b.entries.clear();
  b.has_row = true;
  b.is_first = false;
  // The last row at or before the key; before every row, the first.
  sql_stmt* found = &b.at_or_before.bind(1, k);
  if (!found->step()) {
    if (db_.failed())
      return false;
    // A key that sorts before every row belongs to the first block; is_first lets later smaller
    // keys stay in it.
    found = &b.first;
    b.is_first = true;
    b.has_row = found->step();
  }
  if (b.has_row) {
    b.row.assign(found->blob(0));
    part_block_reader r(found->blob(0), found->blob(1));
    while (r.next()) b.entries.push_back({r.name(), r.chunk(), std::string(r.data())});
    found->reset();
    // A block that cannot be decoded sets damaged_, and from then on every get_posting and
    // put_posting fails.
    if (!r.ok()) {
      damaged_ = true;
      return false;
    }
    b.next.clear();
    // The next row's key bounds the loaded block's range; with no next row the block covers every
    // later key.
    b.after.bind(1, b.row);
    if (b.after.step()) {
      b.next.assign(b.after.blob(0));
      b.after.reset();
    }
  } else {
    b.row.clear();
    b.next.clear();
  }
  // db_.failed() may report an error from one of the steps above.
  b.open = !db_.failed();
  b.dirty = false;
  return b.open;
}

bool part_writer::release(block& b) {
  if (!b.open)
    return true;
  b.open = false;
  if (!b.dirty)
    return true;
  // A changed block is rewritten: its old row is dropped, then its entries are appended again,
  // which may split them into several blocks; with no entries left, the row is simply deleted.
  if (b.has_row && !b.drop.bind(1, b.row).run())
    return false;
  for (const entry& e : b.entries) {
    if (!append(b, e.name, e.chunk, e.data))
      return false;
  }
  return write_built(b);
}

namespace {

// Orders by name, then chunk: the same order as the keys.
bool entry_before(const std::string& name, int64_t chunk, std::string_view n, int64_t c) {
  const int cmp = name.compare(n);
  return cmp != 0 ? cmp < 0 : chunk < c;
}

}  // namespace

bool part_writer::get_posting(const char* table_name, std::string_view name, int64_t chunk,
                              std::string* data) {
  data->clear();
  block& b = table(table_name);
  if (damaged_ || !hold(b, part_key(name, chunk)))
    return false;
  // An absent entry leaves data empty and still returns true; false means only a database failure
  // or a damaged block.
  auto it = std::lower_bound(b.entries.begin(), b.entries.end(), 0, [&](const entry& e, int) {
    return entry_before(e.name, e.chunk, name, chunk);
  });
  if (it != b.entries.end() && it->name == name && it->chunk == chunk)
    data->assign(it->data);
  return true;
}

bool part_writer::put_posting(const char* table_name, std::string_view name, int64_t chunk,
                              std::string_view data) {
  block& b = table(table_name);
  if (damaged_ || !hold(b, part_key(name, chunk)))
    return false;
  auto it = std::lower_bound(b.entries.begin(), b.entries.end(), 0, [&](const entry& e, int) {
    return entry_before(e.name, e.chunk, name, chunk);
  });
  const bool there = it != b.entries.end() && it->name == name && it->chunk == chunk;
  // Empty data deletes the entry. The block is marked dirty even when nothing changed, so it is
  // rewritten on release.
  if (data.empty()) {
    if (there)
      b.entries.erase(it);
  } else if (there) {
    it->data.assign(data);
  } else {
    b.entries.insert(it, {std::string(name), chunk, std::string(data)});
  }
  b.dirty = true;
  return true;
}

bool part_writer::finish() {
  // Releases each held block and flushes any block still being built; until then changes exist
  // only in memory.
  for (block* b : {&post_, &incl_}) {
    if (!release(*b) || !write_built(*b))
      return false;
  }
  return !db_.failed();
}

bool part_writer::next_id(int64_t* id) {
  // The id after the largest one, or 0 when the table is empty.
  const bool row = next_id_.step();
  if (row)
    *id = next_id_.i64(0);
  next_id_.reset();
  return row;
}
