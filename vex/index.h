// Building and updating an index (layout: vex/store.h).
#pragma once

#include <string>

struct index_options {
  std::string langmap;      // empty: the index's own, else the default
  bool files_from = false;  // take the files from list_path instead of walking
  std::string list_path;    // "-" for standard input
  bool nul = false;         // the list is NUL-separated
  int jobs = 0;             // 0: one per processor
  bool quiet = false;
  bool verbose = false;  // a summary of the work on standard error
  bool no_wait = false;  // fail at once when another writer runs
  bool full = false;     // rebuild even when an update would do
  bool classic = false;  // vex index --classic: the scanner without --modern
};

// Makes or brings up to date the index in the current directory (its root).
// Returns the exit status: 0 done, 2 failed (the message written; the old
// index is still whole, or marked for repair).
int index_build(const index_options& opt, bool must_exist);

// For a reader that found the dirty marker with no writer running: takes the
// writer lock and rebuilds the index in the current directory from the tree
// as it stands (unless another process repaired it meanwhile). Returns the
// exit status of the rebuild.
int index_repair();
