// Locks of an index: advisory flock(2) locks on files in the index's
// directory, released by the kernel when their process ends, so that no lock
// outlives its holder.
//
// Two locks guard an index: the writer lock, held exclusively by an index or
// update from start to end (one writer at a time), and the reader lock,
// shared by queries while they read and held exclusively by a writer only
// while it changes the databases in place or moves new ones into place.
#pragma once

inline constexpr int LOCK_WAIT = 1;     // block until the lock is free
inline constexpr int LOCK_NO_WAIT = 0;  // fail at once when it is held

// Opens (creating) `path` and locks it, shared or exclusive. Returns the
// descriptor that holds the lock, or -1 when `wait` is LOCK_NO_WAIT and
// another process holds it. Ends the run (status 2) when the file cannot be
// created or locked.
int lock_take(const char* path, bool exclusive, int wait);
// Releases the lock and closes its descriptor.
void lock_drop(int fd);
