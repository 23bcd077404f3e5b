// What vex knows about the files of a tree: which ones it indexes, how their
// paths are written, and when a file has changed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_list.h"

// The stat fields whose change makes a file be scanned again.
struct files_sig {
  int64_t mtime_ns = 0;
  int64_t ctime_ns = 0;
  int64_t size = 0;
  int64_t ino = 0;
};

// `path` written relative to the root, lexically: "./a.c", "a.c" and
// "sub/../a.c" all give "a.c"; repeated and trailing '/' go. False when the
// path is empty, absolute, or leaves the root ("../x").
bool files_normalize(const std::string& path, std::string* out);

// `path` (relative to the index root) as seen from the directory `prefix`
// ("" or "sub/dir/", also relative to the root).
std::string files_relative(const std::string& path, const std::string& prefix);

// The current directory, however long; false (errno set) when it cannot be read.
bool files_cwd(std::string* out);

// True when the language map gives the path a language, by the scanner's
// rule: the lower-cased path, its last '.', the first pair whose suffix list
// holds that suffix.
bool files_has_language(std::string_view path);

// The files of a tree with their signatures. A walk takes each signature
// as it meets the file; `present` is false for a path that is no regular
// file (a link leading nowhere). The paths are views into blocks the tree
// owns, and the walk's threads leave sorted runs, merged where they are
// used: tens of thousands of strings of their own and one sort on one
// thread would cost a small update more than its scan.
class files_tree {
 public:
  struct file {
    std::string_view path;
    files_sig sig;
    bool present = false;
  };
  files_tree() = default;
  files_tree(files_tree&&) = default;
  files_tree& operator=(files_tree&&) = default;
  // The tree of a list of paths (sorted, each once), not yet stat'ed.
  explicit files_tree(std::vector<std::string> paths);

  // Whether the signatures were taken (by the walk) or are still to take.
  bool stat_done() const { return stat_done_; }
  // Takes the signatures now, on several threads.
  void stat_all();
  // The clock when the signatures began to be taken, for files_racy.
  int64_t start_ns() const { return start_ns_; }
  size_t size() const;
  // The files whose paths are at least `lo` and below `hi` (no bound when
  // null), sorted by path.
  std::vector<file> slice(std::string_view lo, const std::string* hi) const;
  std::vector<std::string> paths() const;

 private:
  friend  // The source files under the current directory (the index root), relative
          // to it (paths() sorts them bytewise): every file the language map knows,
          // skipping directories whose name begins with '.', the index's own files,
          // and names holding a newline (warned about on standard error). Symbolic
          // links to files are taken; links to directories are not followed, so no
          // loop.
      files_tree
      files_walk_stat();
  std::vector<std::vector<file>> runs_;          // each sorted by path
  std::vector<std::string> owned_;               // a list's paths
  std::vector<std::unique_ptr<char[]>> blocks_;  // a walk's paths
  bool stat_done_ = false;
  int64_t start_ns_ = 0;
};
// The source files under the current directory (the index root), relative
// to it (paths() sorts them bytewise): every file the language map knows,
// skipping directories whose name begins with '.', the index's own files,
// and names holding a newline (warned about on standard error). Symbolic
// links to files are taken; links to directories are not followed, so no
// loop.
files_tree files_walk_stat();

// The names of a list (common/file_list.h) as paths of the index:
// normalised, sorted, each once, without the index's own files. A path that
// leaves the root is warned about and dropped; absolute paths are taken when
// they lie under `root` (an absolute directory).
void files_take_listed(const file_names& names, const std::string& root,
                       std::vector<std::string>* out);
// Reads the list file `path` ("-": standard input) and takes its names. A
// list that cannot be read to its end is reported ("cannot read the file
// list ...") and gives false: a read error is no end of the list.
bool files_read_list_path(const std::string& path, bool nul, const std::string& root,
                          std::vector<std::string>* out);
// The paths the language map gives a language.
std::vector<std::string> files_with_language(const std::vector<std::string>& paths);

// The hash of a file's bytes as text, or "none" when it cannot be read.
std::string files_hash(const char* path);

// `name` with its control characters escaped as C writes them, for messages.
std::string files_escaped(const std::string& name);

// The signature of a regular file (symbolic links followed). False when the
// file cannot be read as one.
bool files_stat(const char* path, files_sig* sig);

// The clock of the file system's times, in nanoseconds.
int64_t files_now_ns();

// A file whose status changed less than a clock tick of the file system
// before its scan began (at `scan_start_ns`) may change again within the
// same tick unseen: it is scanned again by the next update.
bool files_racy(const files_sig& sig, int64_t scan_start_ns);

// "mtime ctime size ino", and back.
std::string files_sig_text(const files_sig& sig);
bool files_sig_parse(const char* text, files_sig* sig);
