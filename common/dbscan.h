// The running scan of a database handle (common/dbop.h): which records it
// returns, where it ends, and the guard that keeps a damaged file from making
// it go round in circles. Plain bytes only: the keys as the library delivers
// them, each with its NUL.
#pragma once

#include <regex.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

#include "common/dbop.h"

struct dbscan {
  int flags = 0;                         // DBOP_KEYS_ONLY, DBOP_BY_PREFIX
  const regex_t* filter = nullptr;       // keys must match it, when set
  char key[DBOP_KEY_MAX + 1] = "";       // the key or prefix; empty for a whole scan
  size_t keylen = 0;                     // bytes compared: prefix length, key and NUL, 0
  char prev_key[DBOP_KEY_MAX + 1] = "";  // the key a key-only scan returned last

  // The guard: the last key met, and how many steps the scan may still take.
  std::string last;
  bool has_last = false;
  size_t steps_left = 0;
};

// Starts a scan of a file of `file_size` bytes: for every record (key null),
// for one key, or for a key prefix (DBOP_BY_PREFIX, dropped without a key).
// Ends the run when the key is longer than DBOP_KEY_MAX.
void dbscan_start(dbscan* s, const char* key, const regex_t* filter, int flags, off_t file_size);
// The key (`len` bytes with its NUL) belongs to the scan's key or prefix.
bool dbscan_in(const dbscan* s, const void* key, size_t len);
// The key passes the scan's filter.
bool dbscan_matches(const dbscan* s, const char* key);
// False when a step to this key cannot be a scan going forward: a key smaller
// than the one before, or more steps than records fit in the file.
bool dbscan_step_ok(dbscan* s, const void* key, size_t len);
