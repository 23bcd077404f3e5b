// `vex index` and `vex update`: with the writer lock held, whatever a crashed
// writer left is finished or removed, the files of the tree are listed, and
// the index is brought up to date by an update (vex/plan.h, vex/apply.h) or
// written anew by a full build (vex/build.h) when there is none, the
// settings changed, too much changed, or it is damaged.
#pragma once

#include <string>

struct index_options {
  std::string langmap;      // empty: the index's own, else the default
  bool files_from = false;  // take the files from list_path instead of walking
  std::string list_path;    // "-" for standard input
  bool nul = false;         // the list is NUL-separated
  int jobs = 0;             // 0: one per processor
  bool quiet = false;
  bool verbose = false;  // a summary of the work done
  bool no_wait = false;  // fail at once when another writer runs
  bool full = false;     // rebuild even when an update would do
  bool classic = false;  // vex index --classic: the scanner without --modern
};

// Makes or brings up to date the index whose root is the current directory.
// `must_exist`: vex update, which wants an index there. Returns the exit
// status: 0 done, 2 failed (the message written; the old index answers as
// before).
int index_run(const index_options& opt, bool must_exist);

// Finishes, under the writer lock, what a writer that died left behind (a
// VDEFS.next to rename in or remove, directories of a build). For readers
// that find something left; a writer running meanwhile is left alone.
void index_tidy_if_idle();
