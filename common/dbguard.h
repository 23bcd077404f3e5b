// The fault guard around calls into Berkeley DB. The library trusts its pages
// and writes its own messages to stderr, many lines each; the page check
// (common/dbcheck.h) keeps damaged pages from it, and this guard catches what
// still goes wrong inside it: a fault there ends the run as a damaged
// database, in one line, instead of a crash, and its messages are silenced so
// that the caller reports in one line of its own.
#pragma once

#include <cstdio>

// Called by the fault handler before the run ends: must be async-signal-safe
// (it removes the new files of the writers).
using dbguard_cleanup = void (*)();

// Installs the fault handler (once; later calls only set the cleanup).
void dbguard_install(dbguard_cleanup cleanup);

// One call into the library, from construction to destruction. `damaged_msg`
// is the whole line written when it faults ("<cmd>: '<path>' is damaged.\n");
// it must live as long as the call.
class dbguard_call {
 public:
  explicit dbguard_call(const char* damaged_msg);
  ~dbguard_call();
  dbguard_call(const dbguard_call&) = delete;
  dbguard_call& operator=(const dbguard_call&) = delete;

 private:
  FILE* saved_;
};
