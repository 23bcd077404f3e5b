// The files of a database handle that writes (common/dbop.h). A writer never
// changes the database in place (common/dbfile.h): -C builds a new file beside
// it and takes the exclusive lock only to rename it in; -A and -D take the
// lock when they first need the old records, copy the file, change the copy
// and rename it in when done. So the old file stays whole whatever happens to
// the writer. The library handle on the new file belongs to the caller, who
// closes it before dbwrite_finish.
#pragma once

#include <string>

struct dbwrite {
  int mode = 0;           // DBOP_CREATE or DBOP_MODIFY
  bool in_place = false;  // DBOP_MODIFY of a DBOP_OWN_FILE file: no copy
  bool discard = false;   // DBOP_DISCARD: removed when done
  int mode_bits = 0;      // -C: permission bits given when it is renamed in
  std::string path;       // as opened
  std::string target;     // the file replaced: the path, or its symlink's target
  std::string temp;       // the new file's name; empty once renamed or removed
  int lock_fd = -1;       // the database, locked exclusively
  int temp_fd = -1;       // the new file, from its creation to the rename
  bool begun = false;     // the library handle is open on the file written
  bool changed = false;   // a record was stored or deleted
  bool failed = false;    // the library failed or the file proved damaged
};

// -C: creates the new file beside `w->path`. False with errno set when it
// cannot, or when the path names something other than a regular file.
bool dbwrite_create(dbwrite* w);
// -A and -D: locks the database exclusively, waiting for other writers. False
// with errno set (EINTR: a signal ended the wait).
bool dbwrite_lock(dbwrite* w);
// -A and -D, locked: the new file, a copy of the database. False with errno.
bool dbwrite_copy(dbwrite* w);
// The name under which the library opens the file it writes.
std::string dbwrite_file(const dbwrite* w);
// After the library handle is closed: renames the new file in or removes it
// (discarded, failed, nothing changed). 0 on success, -1 when the permission
// bits could not be set, else the errno of the step that failed (EINTR: a
// signal ended the wait for the lock); the old database then stays as it was.
int dbwrite_finish(dbwrite* w);
// Removes the new file; async-signal-safe.
void dbwrite_remove_temp(const dbwrite* w);
// The reason of a failed write: the library may turn a full disk into a plain
// I/O error, so a file system without room says so itself.
int dbwrite_reason(const dbwrite* w, int e);
