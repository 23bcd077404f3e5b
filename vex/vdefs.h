// Writing VDEFS, the definitions btree that vexscan -r and vexdb read: whole
// for a full build, or as a changed copy for an update. Either way the new
// file is written aside (.vex/VDEFS.next) and renamed in by the store once
// the index that wants it is committed (vex/store.h).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vex/extsort.h"

// The largest key VDEFS takes; a longer name is left out of VDEFS (with a
// warning), as vexdb would refuse the whole load.
bool vdefs_key_fits(const std::string& name);

// Writes a new VDEFS at `path` from the records of `runs` (extsort runs whose
// keys are "NAME\0ORDER" and values the tag lines), in key order. False on a
// failure of the runs; a failure of the database ends the program with its
// message.
bool vdefs_write_runs(const std::string& path, const std::vector<std::string>& runs);

// The change an update makes to VDEFS: records to remove, each named by its
// key and the hash of its data, and records to add.
struct vdefs_change {
  std::vector<std::pair<std::string, uint64_t>> removed;
  std::vector<std::pair<std::string, std::string>> added;
  bool empty() const { return removed.empty() && added.empty(); }
};

// Copies VDEFS to `path` and applies the change to the copy. False when
// VDEFS cannot be read or is damaged, `why` saying so (the caller rebuilds).
bool vdefs_write_changed(const std::string& path, const vdefs_change& change, std::string* why);
