// A full build: every file scanned, a whole new generation of the index
// written beside the current one and made current at the end (vex/store.h).
//
// The files, sorted, are cut into parts of about equal bytes, one worker
// process per part. Each worker scans its files, writes their records into
// its part's database as it goes, sorts the postings of its names and
// writes them, and hands the parent its VDEFS records as one sorted run. The
// parent only merges those runs into VDEFS (while the workers write their
// postings) and writes the settings. A file whose scan ends its worker (the
// scanner stops on it) is left out with a warning and its part done again.
#pragma once

#include <string>
#include <vector>

#include "vex/files.h"
#include "vex/store.h"

// Indexes the files of `tree` (relative to the root, the current directory;
// their signatures taken) with the settings of `meta` (its bounds are chosen
// here), with up to `jobs` worker processes. The caller holds the writer
// lock. Returns the exit status: 0, or 2 after a message (the old index
// still current).
int build_full(const files_tree& tree, store_meta meta, int jobs);
