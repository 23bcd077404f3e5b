// Database files on disk: how they are opened, locked and replaced.
//
// Only regular files are databases. Databases are never changed in place: a
// writer builds the new file under a unique temporary name in the same
// directory, syncs it and renames it over the old one, so a reader, a crash or
// a full disk only ever meets a whole database, and a reader's open file stays
// whole whatever a writer does: readers take no lock. Writers exclude each
// other with an exclusive flock on the database; a busy lock is waited for,
// and a lock dies with its process. Since the rename gives the path a new
// inode, a lock is taken on the file the path names and checked to still be
// that file once held (else taken again).
#pragma once

#include <string>

// Opens `path` (symlinks followed) with `oflags` (O_RDONLY or O_RDWR) and
// locks it with `lock_op` (LOCK_SH or LOCK_EX), waiting while another process
// holds a conflicting lock. The descriptor, or -1 with errno set: ENOENT when
// there is no file, EINVAL when it is not a regular file (a FIFO is never
// waited on: it is opened without blocking and refused), EINTR when a signal
// caught by a handler installed without SA_RESTART ended the wait.
int dbfile_open_locked(const char* path, int oflags, int lock_op);

// Opens `path` like dbfile_open_locked without locking it.
int dbfile_open_regular(const char* path, int oflags);

// The file a writer replaces for `path`: the path itself, or the final target
// when it is a symbolic link, so that the link is kept and written through.
std::string dbfile_target(const char* path);

// Creates an empty file with a unique name beside `target` (same directory),
// mode 0600, locked exclusively for as long as the descriptor is open, so
// that dbfile_clean_stale can tell a file left by a killed writer from one
// being written. The descriptor, or -1 with errno set; its name in `*temp`.
int dbfile_make_temp(const std::string& target, std::string* temp);

// Removes the temporary files of `target` that no live process holds: those
// left by a writer that was killed (kill -9, a power cut). Errors are ignored.
void dbfile_clean_stale(const std::string& target);

// Copies the whole of `from` into the empty file `to`, sharing blocks where
// the file system can (FICLONE), else in the kernel (copy_file_range). False
// with errno set on failure.
bool dbfile_copy(int from, int to);

// Gives `to` the permission bits and, as far as the process may, the owner
// and group of `from`.
void dbfile_copy_attrs(int from, int to);

// Makes the finished file `temp` (descriptor `fd`) durable and renames it over
// `target`, then syncs the directory. False with errno set when any step
// fails; the target is then untouched (unless the rename itself was done).
bool dbfile_commit(int fd, const std::string& temp, const std::string& target);
