// SQLite connections and statements of the index, over the checksummed file
// layer (vex/sqlvfs.h). A failure does not end the program here: the first
// one is kept in the connection, every later call on it does nothing and
// answers false, and the caller decides at the end of a step what the
// failure means (a damaged index, a full disk) and how to tell it.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

enum sql_mode {
  SQL_READ = 0,    // an existing database, read only
  SQL_WRITE = 1,   // an existing database, read and write
  SQL_CREATE = 2,  // a new database (the file must not exist)
};

class sql_db {
 public:
  sql_db() = default;
  ~sql_db();
  sql_db(const sql_db&) = delete;
  sql_db& operator=(const sql_db&) = delete;

  // Opens `path` as the main database. A created database gets the page
  // size and the checksum room of the index before anything is written.
  bool open(const std::string& path, sql_mode mode);
  // Attaches `path` under `schema` ("s0", ...), with the same rules.
  bool attach(const std::string& path, const char* schema, sql_mode mode);
  void close();
  // Runs statements that return no rows.
  bool exec(const char* sql);

  sqlite3* handle() const { return db_; }
  bool failed() const { return code_ != SQLITE_OK; }
  // The SQLite result code of the first failure, and its errno when the
  // failure was one of the operating system's.
  int code() const { return code_; }
  int sys_errno() const { return errno_; }
  const std::string& what() const { return what_; }
  // The failure says the file is not what the index wrote: a checksum that
  // does not match, a page SQLite finds malformed, a file that is no
  // database, one cut short.
  bool damaged() const;
  // Records a failure of a call on this connection (the first one wins).
  void fail(int rc);
  // Forgets a failure (after a rollback that the caller handles).
  void clear_failure();
  // Takes the failure of `other`, a connection to the same database, as
  // this one's (the first one wins).
  void fail_as(const sql_db& other);

 private:
  bool setup(const char* schema, sql_mode mode);
  sqlite3* db_ = nullptr;
  int code_ = SQLITE_OK;
  int errno_ = 0;
  std::string what_;
};

// A statement is prepared when first used: a connection's helpers make
// every statement they may need, and a short run uses few of them.
class sql_stmt {
 public:
  sql_stmt(sql_db& db, const char* sql);
  ~sql_stmt();
  sql_stmt(const sql_stmt&) = delete;
  sql_stmt& operator=(const sql_stmt&) = delete;

  sql_stmt& bind(int i, int64_t v);
  sql_stmt& bind(int i, std::string_view blob);
  sql_stmt& bind_text(int i, std::string_view text);
  // The next row: true while there is one; false at the end or on a
  // failure (recorded in the connection). The statement is reset after its
  // last row, ready to be bound again.
  bool step();
  // Runs a statement that returns no rows; false on a failure.
  bool run();
  void reset();

  int64_t i64(int col) const { return sqlite3_column_int64(st_, col); }
  std::string_view blob(int col) const;

 private:
  // Prepares the statement if it is not yet; false when it cannot be (the
  // failure is the connection's).
  bool prepared();
  sql_db& db_;
  std::string sql_;
  sqlite3_stmt* st_ = nullptr;
  bool tried_ = false;
};
