// The second step of an update: the files of the plan scanned, every change
// written in one transaction over the index's databases, VDEFS changed as a
// copy and renamed in after the commit. A failure before the commit leaves
// the index as it was; a damaged record met on the way asks for a full build.
#pragma once

#include <string>

#include "vex/ixdb.h"
#include "vex/plan.h"

enum apply_result {
  APPLY_DONE = 0,
  APPLY_DAMAGED,  // the index cannot be read as written: build it anew
  APPLY_FAILED,   // a write failed (the message written); nothing changed
};

// APPLY_DAMAGED sets `why` when it can say more than the connection does.
apply_result apply_update(ixdb& ix, const plan& p, int jobs, store_meta* meta, std::string* why);
