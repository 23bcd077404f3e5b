// What a long index or update shows while it runs: one progress line on
// standard error when it is a terminal (none with -q), and with -v a line
// per step with the time since the command began and the peak memory.
#pragma once

#include <cstddef>

void progress_setup(bool quiet, bool verbose);
// A phase counted in files: "scanning 120/56745 files, 3.1/1195.0 MB, ...".
void progress_files(const char* label, size_t files, double bytes);
void progress_step(double bytes);
// A phase of one piece ("writing VDEFS"): the line names it until the next.
void progress_phase(const char* label);
// Ends the line (a newline once something was shown).
void progress_end();
// With -v: "vex: 1.23 s <what> (peak RSS ...)".
void progress_verbose(const char* what);

// A watcher of the progress besides the line (the language server, which
// reports it to the editor): called at each phase and each file counted
// with the phase's label, the files done and their total (0 for a phase of
// one piece), whatever -q says. nullptr: none.
using progress_fn = void (*)(const char* label, size_t done, size_t total);
void progress_watch(progress_fn fn);
