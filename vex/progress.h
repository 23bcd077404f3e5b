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
