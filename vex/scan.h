// Scanning files for vex: the scanner's parsers run in worker processes
// (scanner/scan_jobs.h), their output handed back here file by file, in file
// order. Paths are relative to the current directory, the index root.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Receives one file's definition tag lines (as vexscan prints them).
// `skipped`: the file could not be read; a warning has been written.
using scan_defs_fn = std::function<void(size_t index, bool skipped, std::string_view tags)>;

// Receives one file's references and symbols, grouped by name in the
// worker: lines "r NAME LINE,LINE,...", then "s NAME LINE,...", each name
// once and in byte order, then "a NAME" for every name the parsers asked the
// definitions about without reporting it. Lines as in the tag lines of
// vexscan -r and -s, in ascending order, repeated when a name is reported
// twice on one line.
using scan_uses_fn = std::function<void(size_t index, bool skipped, std::string_view grouped)>;

// Shows one progress line on standard error while the passes run: only when
// standard error is a terminal and `quiet` is false.
void scan_progress_setup(bool quiet);

// The definition pass. False when a worker ended abnormally (the message has
// been written); nothing after that file has been delivered.
bool scan_defs(const std::vector<std::string>& paths, int jobs, const scan_defs_fn& fn);

// The reference and symbol pass. A name is defined when the database at
// `vdefs` has it as a key, unless `overrides` says otherwise.
bool scan_uses(const std::vector<std::string>& paths, int jobs, const std::string& vdefs,
               const std::unordered_map<std::string, bool>* overrides, const scan_uses_fn& fn);

// The lookup behind the scanner's def_lookup in vex (vex/def_lookup.cc):
// answers from the database and overrides of the running pass, and notes
// every name asked.
int scan_lookup(const char* name);

// For the crash tests: with VEX_TEST_PAUSE=STAGE:N in the environment, the
// process stops itself (SIGSTOP) the N-th time it passes STAGE, so that a
// test can kill it there without guessing at durations; with
// VEX_TEST_PAUSE_FIFO it first writes "paused PID" on that FIFO. Stages: "scan" (a
// file's scan delivered), "write" (a record written in place), "close" (a database
// changed in place written back), "rename" (a
// file moved into place).
void scan_pause_point(const char* stage);
