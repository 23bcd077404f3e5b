// Btree database files of records (key string, data string), over Berkeley
// DB's 1.85 interface. Keys and data are stored with their terminating NUL,
// keys hold at most 300 bytes, several records may share a key, and records
// whose key begins with a blank are hidden from whole-database scans.
#pragma once

#include <regex.h>

#include <memory>

inline constexpr int DBOP_READ = 0;    // open mode: read only
inline constexpr int DBOP_CREATE = 1;  // open mode: create anew, read and write
inline constexpr int DBOP_MODIFY = 2;  // open mode: existing file, read and write

inline constexpr int DBOP_DUPKEYS = 1;  // open flag: several records per key
inline constexpr int DBOP_DISCARD = 2;  // open flag: remove the file when closed
// Open flag for a file of a program's own store (vex's index), which keeps its
// own record of an unfinished change: its pages are not checked, DBOP_MODIFY
// changes it in place under the exclusive lock instead of through a copy, and
// its readers hold a shared lock. A caller that passes it repairs the file
// itself after a crash. Kept for vex's index files only: nothing new should
// depend on it.
inline constexpr int DBOP_OWN_FILE = 4;

inline constexpr int DBOP_KEYS_ONLY = 1;  // scan flag: each distinct key once, not data
inline constexpr int DBOP_BY_PREFIX = 2;  // scan flag: the key given is a prefix

inline constexpr int DBOP_KEY_MAX = 300;

// One open database; opaque outside dbop.cc. Owned by the caller from
// dbop_open to dbop_close.
struct dbop_handle;

// Null when the library cannot open or create the file, or the path names
// something other than a regular file (nothing printed). A database whose
// pages are damaged ends the run ("'<path>' is damaged."): a reader's pages
// are checked as the library reads them, a writer's all at once.
//
// Files (common/dbfile.h): writers never change the file in place, so a
// reader takes no lock: the file it opened stays whole whatever a writer
// does. DBOP_CREATE writes a new file beside the path; DBOP_MODIFY, at its
// first operation, locks the file exclusively (waiting for another writer)
// and copies it. dbop_close renames the new file over the path (a symlink's
// target for DBOP_MODIFY) once complete and synced, so the old database
// survives any failure before that. A signal caught by a handler installed
// without SA_RESTART ends a wait for the lock: the run ends at once with
// status 1, the database unchanged. (A DBOP_OWN_FILE file is changed in place
// by DBOP_MODIFY under the exclusive lock; its readers hold a shared one.)
dbop_handle* dbop_open(const char* path, int mode, int perm, int flags);
// Data of a record with this key, or nullptr. Strings returned by dbop live in
// the library until the next operation on the same handle.
const char* dbop_get(dbop_handle* h, const char* key);
void dbop_put(dbop_handle* h, const char* key, const char* data);
// Removes every record of `key`; with a null key the record the scan stands on.
void dbop_delete(dbop_handle* h, const char* key);
// First key or data of a scan (all records, one key, or a key prefix), or
// nullptr when the scan is empty.
const char* dbop_first(dbop_handle* h, const char* key, const regex_t* filter, int flags);
const char* dbop_next(dbop_handle* h);
const char* dbop_current_data(dbop_handle* h);
void dbop_close(dbop_handle* h);
// Writes back what the library still holds in its cache into the new file
// (it is renamed in only by dbop_close).
void dbop_sync(dbop_handle* h);
// Forgets every change of a writer: the database stays as it was, whether the
// handle is closed or the program ends. Only dbop_close may follow.
void dbop_abandon(dbop_handle* h);

// A handle opened for writing and never closed (the program ends through
// fatal or exit) is finished by an exit handler of this module as dbop_close
// would: the records stored so far are renamed in. After a library failure or
// a damaged page the new file is removed instead and the old one stays.

struct dbop_closer {
  void operator()(dbop_handle* h) const { dbop_close(h); }
};
using dbop_ptr = std::unique_ptr<dbop_handle, dbop_closer>;
