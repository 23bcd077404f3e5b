/*
 * Wraps a SQLite connection and its statements so that a failure never ends the program: the first
 * failing result code is kept in the sql_db, with its errno and message, and every later call on
 * that connection or its statements does nothing and answers false. Databases open through the
 * checksumming file layer, and a created one gets its page size and per-page reserve before
 * anything is written. Statements hold a reference to their connection and prepare themselves on
 * first bind or step. A statement resets itself after its last row or a failure, so it can be
 * bound and run again.
 */
#include "vex/sql.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "vex/sqlvfs.h"

namespace {

// Pages of 16 KB: the records of a name and a file's record mostly fit one.
constexpr int kPageSize = 16384;

}  // namespace

sql_db::~sql_db() { close(); }

// sqlite3_close_v2 lets the connection end once any statements still alive are finalized, so
// closing before a sql_stmt is destroyed is allowed.
void sql_db::close() {
  if (db_ != nullptr)
    sqlite3_close_v2(db_);
  db_ = nullptr;
}

// SQLITE_OK never counts as a failure, so binds can pass their result straight in; only the first
// failure is kept.
void sql_db::fail(int rc) {
  if (code_ != SQLITE_OK || rc == SQLITE_OK)
    return;
  code_ = rc;
  errno_ = db_ != nullptr ? sqlite3_system_errno(db_) : 0;
  // The low byte is the primary code, so every extended variant of SQLITE_FULL lands here too.
  if ((rc & 0xff) == SQLITE_FULL) {
    errno_ = ENOSPC;  // "database or disk is full" says less
    what_ = std::strerror(ENOSPC);
    return;
  }
  // The checksumming file layer answers this code for a page whose checksum or mark does not
  // match.
  if (rc == SQLITE_IOERR_DATA) {
    errno_ = 0;
    what_ = "a page is not as written: its checksum does not match";
    return;
  }
  // The connection's message describes rc only when the connection's own last code is rc;
  // otherwise the library's generic text for the code is used.
  what_ = db_ != nullptr && sqlite3_extended_errcode(db_) == rc ? sqlite3_errmsg(db_)
                                                                : sqlite3_errstr(rc);
}

void sql_db::fail_as(const sql_db& other) {
  if (code_ != SQLITE_OK || other.code_ == SQLITE_OK)
    return;
  code_ = other.code_;
  errno_ = other.errno_;
  what_ = other.what_;
}

void sql_db::clear_failure() {
  code_ = SQLITE_OK;
  errno_ = 0;
  what_.clear();
}

// Decided on the primary code, except I/O errors: of those, only a checksum mismatch or a short
// read means a damaged file, not a failing disk.
bool sql_db::damaged() const {
  switch (code_ & 0xff) {
  case SQLITE_CORRUPT:
  case SQLITE_NOTADB:
  case SQLITE_FORMAT:
  case SQLITE_EMPTY:
  case SQLITE_SCHEMA:
    return true;
  case SQLITE_IOERR:
    return code_ == SQLITE_IOERR_DATA || code_ == SQLITE_IOERR_SHORT_READ;
  default:
    return false;
  }
}

// The page size and the reserve take effect only on an empty database, so they are set first. The
// reserve leaves SQLVFS_RESERVE bytes at the end of each page for the file layer's checksum.
bool sql_db::setup(const char* schema, sql_mode mode) {
  if (mode == SQL_CREATE) {
    std::string pragma =
        std::string("PRAGMA ") + schema + ".page_size=" + std::to_string(kPageSize) + ";";
    if (!exec(pragma.c_str()))
      return false;
    int n = SQLVFS_RESERVE;
    int rc = sqlite3_file_control(db_, schema, SQLITE_FCNTL_RESERVE_BYTES, &n);
    if (rc != SQLITE_OK) {
      fail(rc);
      return false;
    }
  }
  if (mode == SQL_READ)
    return true;
  // The index's records are rewritten whole: zeroing freed space only costs
  // writes. Journals are kept as a file per commit, deleted at its end.
  std::string s = std::string("PRAGMA ") + schema + ".secure_delete=OFF; PRAGMA " + schema +
                  ".journal_mode=DELETE;";
  return exec(s.c_str());
}

bool sql_db::open(const std::string& path, sql_mode mode) {
  // A reused object starts over: the old handle is closed and the old failure forgotten.
  close();
  clear_failure();
  int flags = mode == SQL_READ ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  if (mode == SQL_CREATE)
    flags |= SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE;
  flags |= SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  // On a failed open SQLite may still hand back a handle; it stays in db_ so fail can read its
  // message and close can release it.
  const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, sqlvfs_name());
  if (rc != SQLITE_OK) {
    fail(rc);
    return false;
  }
  // Extended codes are needed to tell SQLITE_IOERR_DATA from other I/O errors in damaged.
  sqlite3_extended_result_codes(db_, 1);
  // Writers are one at a time by the index's own lock; a wait here is a
  // hot journal being rolled back by another process.
  sqlite3_busy_timeout(db_, 60000);
  return setup("main", mode);
}

bool sql_db::attach(const std::string& path, const char* schema, sql_mode mode) {
  if (failed())
    return false;
  // The file name travels as a URI, so that the mode applies to it alone.
  std::string uri = "file:";
  for (unsigned char c : path) {
    // Percent-encodes bytes that would end or change the URI. For example, a space becomes "%20"
    // and '%' becomes "%25".
    if (c == '%' || c == '?' || c == '#' || c < 0x21 || c >= 0x7f) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      uri += buf;
    } else {
      uri += static_cast<char>(c);
    }
  }
  uri += mode == SQL_READ ? "?mode=ro" : mode == SQL_WRITE ? "?mode=rw" : "?mode=rwc";
  sql_stmt st(*this, "ATTACH DATABASE ? AS ?");
  // Both are bound as text with SQLITE_TRANSIENT, so SQLite copies the local uri.
  if (!st.bind_text(1, uri).bind_text(2, schema).run())
    return false;
  return setup(schema, mode);
}

bool sql_db::exec(const char* sql) {
  if (failed())
    return false;
  // sqlite3_exec runs each statement of `sql` in turn and stops at the first one that fails.
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    fail(rc);
    return false;
  }
  return true;
}

sql_stmt::sql_stmt(sql_db& db, const char* sql) : db_(db), sql_(sql) {}

bool sql_stmt::prepared() {
  if (st_ != nullptr)
    return true;
  // tried_ keeps a statement that failed to prepare from being prepared again, even after the
  // connection's failure is cleared.
  if (tried_ || db_.failed())
    return false;
  tried_ = true;
  const int rc =
      sqlite3_prepare_v3(db_.handle(), sql_.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st_, nullptr);
  if (rc != SQLITE_OK) {
    db_.fail(rc);
    st_ = nullptr;
  }
  return st_ != nullptr;
}

sql_stmt::~sql_stmt() { sqlite3_finalize(st_); }

sql_stmt& sql_stmt::bind(int i, int64_t v) {
  if (prepared())
    db_.fail(sqlite3_bind_int64(st_, i, v));
  return *this;
}

sql_stmt& sql_stmt::bind(int i, std::string_view blob) {
  // An empty blob is still a blob, not NULL.
  if (prepared())
    db_.fail(
        sqlite3_bind_blob64(st_, i, blob.empty() ? "" : blob.data(), blob.size(), SQLITE_STATIC));
  return *this;
}

sql_stmt& sql_stmt::bind_text(int i, std::string_view text) {
  if (prepared())
    db_.fail(sqlite3_bind_text64(st_, i, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

// Resetting after SQLITE_DONE or an error is what lets the caller bind again right away.
bool sql_stmt::step() {
  if (!prepared() || db_.failed())
    return false;
  const int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW)
    return true;
  if (rc != SQLITE_DONE)
    db_.fail(rc);
  sqlite3_reset(st_);
  return false;
}

bool sql_stmt::run() {
  while (step()) {
  }
  // Answers the connection's state, so a failure recorded before this call also makes it false.
  return !db_.failed();
}

// For leaving a query before its last row.
void sql_stmt::reset() {
  if (st_ != nullptr)
    sqlite3_reset(st_);
}

std::string_view sql_stmt::blob(int col) const {
  // The view points into SQLite's memory and is valid only until the next step or reset. SQLite
  // gives a null pointer for an empty or NULL value, which becomes an empty view.
  const void* p = sqlite3_column_blob(st_, col);
  const int n = sqlite3_column_bytes(st_, col);
  return p == nullptr ? std::string_view() : std::string_view(static_cast<const char*>(p), n);
}
