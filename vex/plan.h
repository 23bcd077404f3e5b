// The first step of an update: what changed between the index and the tree
// -- the files to scan and the files gone -- or why the update must be a
// full build instead. Nothing is written here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vex/files.h"
#include "vex/ixdb.h"

enum plan_full {
  PLAN_UPDATE = 0,  // an update will do
  PLAN_NO_INDEX,    // there is no index, or part of it is missing
  PLAN_ASKED,       // --full
  PLAN_SETTINGS,    // the language map, .notfunction or the rules changed
  PLAN_TOO_MANY,    // more files changed than an update is worth
  PLAN_DAMAGED,     // the index cannot be read as written
};

struct plan_file {
  std::string path;
  int part = 0;
  int64_t id = -1;  // its number in the part; -1: a new file
  files_sig sig;
  bool racy = false;
};

struct plan {
  plan_full full = PLAN_UPDATE;
  std::vector<plan_file> scan;  // new and changed files, in path order
  std::vector<plan_file> gone;  // indexed files no longer in the tree
  std::string damage;           // PLAN_DAMAGED: what could not be read
};

// Compares the files of the index open in `ix` with the tree's (their
// signatures taken now if the walk did not). An index whose files cannot
// all be read gives PLAN_DAMAGED.
plan plan_make(const ixdb& ix, files_tree& tree);

// What a full build is for, as the -v summary and the warnings say it.
const char* plan_reason(plan_full why);
