// Scanning one file for the index: the scanner's parsers run over it with
// every report going to the index's sink (scanner/tag_record.h), and what
// they report becomes the file's record (vex/codec.h) and its VDEFS lines.
// A worker process of a build or an update calls it for each of its files.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "vex/codec.h"

// The scanner's settings for an index, made once before any worker starts:
// the target that reports everything, the rules (--modern or the classic
// ones), the language map and the not-function list of the index.
void scan_setup(bool modern);

// One name of a scanned file as its posting takes it: whether the file uses
// it, calls it, and its definitions there (post_defs[first, first + count)).
struct scan_post {
  std::string_view name;  // into rec's bytes
  bool used = false;
  bool called = false;
  uint32_t first = 0, count = 0;
};

struct scan_result {
  file_record rec;
  // The record as the index stores it, when the scan was a worker's (which
  // encodes it for its way back): "" otherwise.
  std::string stored;
  // The file's names bytewise, each with its posting entry.
  std::vector<scan_post> posts;
  std::vector<post_def> post_defs;
  // The definitions VDEFS holds for the file: key, and data the tag line.
  std::vector<std::pair<std::string, std::string>> vdefs;
};

// Scans `path` (relative to the index root). False when the file cannot be
// scanned: it cannot be opened or read as a regular file, or its path is too
// long for the scanner; a warning naming it has been written.
bool scan_one(const std::string& path, scan_result* out);

// Scans `data` as the file `path` would be scanned (an editor's unsaved
// buffer), in this process. False when the path's suffix has no language.
bool scan_text(const std::string& path, std::string_view data, scan_result* out);

// Forks the first worker of the next scan_many now, while the process is
// small (vex update does so before anything else): it costs less, and is
// ready when the files to scan are known. scan_worker_settings tells it the
// scanner's settings once they are known; scan_drop_worker ends it when no
// scan comes.
void scan_ready_worker();
void scan_worker_settings(const std::string& langmap, bool notfunction, bool modern);
void scan_drop_worker();

// Scans `paths` with up to `jobs` worker processes (each scan of a file in a
// process of its own among them, so that a file on which the scanner stops
// ends only its worker: that file is then left out with a warning and the
// others are scanned again). ok[i] tells whether results[i] holds file i.
void scan_many(const std::vector<std::string>& paths, int jobs, std::vector<scan_result>* results,
               std::vector<char>* ok);

// The tag line of a definition, as vexscan writes it: "%-16s %4d %-16s %s".
std::string scan_tag_line(const std::string& name, int line, const std::string& path,
                          const char* image);
