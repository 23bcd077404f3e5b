#include "vex/part.h"

#include <string>

namespace {

// `sql` with every '@' replaced by the schema name.
std::string in_schema(const std::string& schema, const char* sql) {
  std::string out;
  for (const char* p = sql; *p != '\0'; ++p) {
    if (*p == '@')
      out += schema;
    else
      out += *p;
  }
  return out;
}

}  // namespace

bool part_create(sql_db& db, const char* schema) {
  const std::string sql = in_schema(
      schema,
      "CREATE TABLE @.file(id INTEGER PRIMARY KEY, path BLOB NOT NULL UNIQUE,"
      " mtime INTEGER NOT NULL, ctime INTEGER NOT NULL, size INTEGER NOT NULL,"
      " ino INTEGER NOT NULL, racy INTEGER NOT NULL);"
      "CREATE TABLE @.rec(id INTEGER PRIMARY KEY, data BLOB NOT NULL);"
      "CREATE TABLE @.post(name BLOB NOT NULL, chunk INTEGER NOT NULL, data BLOB NOT NULL,"
      " PRIMARY KEY(name, chunk)) WITHOUT ROWID;"
      "CREATE TABLE @.incl(name BLOB NOT NULL, chunk INTEGER NOT NULL, data BLOB NOT NULL,"
      " PRIMARY KEY(name, chunk)) WITHOUT ROWID;");
  return db.exec(sql.c_str());
}

std::string part_prefix_end(std::string_view prefix) {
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
      post_exact_(db, in_schema(schema_,
                                "SELECT name, chunk, data FROM @.post WHERE name = ?1"
                                " ORDER BY chunk")
                          .c_str()),
      post_range_(db, in_schema(schema_,
                                "SELECT name, chunk, data FROM @.post"
                                " WHERE name >= ?1 AND name < ?2 ORDER BY name, chunk")
                          .c_str()),
      post_from_(db, in_schema(schema_,
                               "SELECT name, chunk, data FROM @.post"
                               " WHERE name >= ?1 ORDER BY name, chunk")
                         .c_str()),
      incl_exact_(db, in_schema(schema_,
                                "SELECT name, chunk, data FROM @.incl WHERE name = ?1"
                                " ORDER BY chunk")
                          .c_str()),
      incl_range_(db, in_schema(schema_,
                                "SELECT name, chunk, data FROM @.incl"
                                " WHERE name >= ?1 AND name < ?2 ORDER BY name, chunk")
                          .c_str()),
      incl_from_(db, in_schema(schema_,
                               "SELECT name, chunk, data FROM @.incl"
                               " WHERE name >= ?1 ORDER BY name, chunk")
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

sql_stmt& part_reader::post_stmt(const char* table, int how) {
  if (table[0] == 'i')
    return how == 0 ? incl_exact_ : how == 1 ? incl_range_ : incl_from_;
  return how == 0 ? post_exact_ : how == 1 ? post_range_ : post_from_;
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
      put_post_(db,
                in_schema(schema_, "INSERT OR REPLACE INTO @.post(name, chunk, data) VALUES(?,?,?)")
                    .c_str()),
      del_post_(db, in_schema(schema_, "DELETE FROM @.post WHERE name = ? AND chunk = ?").c_str()),
      get_post_(db,
                in_schema(schema_, "SELECT data FROM @.post WHERE name = ? AND chunk = ?").c_str()),
      put_incl_(db,
                in_schema(schema_, "INSERT OR REPLACE INTO @.incl(name, chunk, data) VALUES(?,?,?)")
                    .c_str()),
      del_incl_(db, in_schema(schema_, "DELETE FROM @.incl WHERE name = ? AND chunk = ?").c_str()),
      get_incl_(db,
                in_schema(schema_, "SELECT data FROM @.incl WHERE name = ? AND chunk = ?").c_str()),
      add_post_(db,
                in_schema(schema_, "INSERT INTO @.post(name, chunk, data) VALUES(?,?,?)").c_str()),
      add_incl_(
          db, in_schema(schema_, "INSERT INTO @.incl(name, chunk, data) VALUES(?,?,?)").c_str()) {}

bool part_writer::put_file(const part_file& f, std::string_view record) {
  put_file_.bind(1, f.id)
      .bind(2, f.path)
      .bind(3, f.sig.mtime_ns)
      .bind(4, f.sig.ctime_ns)
      .bind(5, f.sig.size)
      .bind(6, f.sig.ino)
      .bind(7, f.racy ? 1 : 0);
  return put_file_.run() && put_rec_.bind(1, f.id).bind(2, record).run();
}

bool part_writer::drop_file(int64_t id) {
  return drop_file_.bind(1, id).run() && drop_rec_.bind(1, id).run();
}

bool part_writer::put_posting(const char* table, std::string_view name, int64_t chunk,
                              std::string_view data) {
  const bool incl = table[0] == 'i';
  if (data.empty())
    return (incl ? del_incl_ : del_post_).bind(1, name).bind(2, chunk).run();
  return (incl ? put_incl_ : put_post_).bind(1, name).bind(2, chunk).bind(3, data).run();
}

bool part_writer::add_posting(const char* table, std::string_view name, int64_t chunk,
                              std::string_view data) {
  return (table[0] == 'i' ? add_incl_ : add_post_).bind(1, name).bind(2, chunk).bind(3, data).run();
}

bool part_writer::get_posting(const char* table, std::string_view name, int64_t chunk,
                              std::string* data) {
  sql_stmt& st = table[0] == 'i' ? get_incl_ : get_post_;
  st.bind(1, name).bind(2, chunk);
  data->clear();
  if (st.step())
    data->assign(st.blob(0));
  st.reset();
  return !db_.failed();
}

bool part_writer::next_id(int64_t* id) {
  const bool row = next_id_.step();
  if (row)
    *id = next_id_.i64(0);
  next_id_.reset();
  return row;
}
