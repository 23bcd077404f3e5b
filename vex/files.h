// What vex knows about the files of a tree: which ones it indexes, how their
// paths are written, and when a file has changed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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

// The current directory, however long; false (errno set) when it cannot be read.
bool files_cwd(std::string* out);

// True when the language map gives the path a language, by the scanner's
// rule: the lower-cased path, its last '.', the first pair whose suffix list
// holds that suffix.
bool files_has_language(const std::string& path);

// The source files under the current directory (the index root), relative
// to it, sorted bytewise: every file the language map knows, skipping
// directories whose name begins with '.', the index's own files, and names
// holding a newline (warned about on standard error). Symbolic links to
// files are taken; links to directories are not followed, so no loop.
std::vector<std::string> files_walk();

// The paths listed in `in`, one a line (or NUL-separated with `nul`),
// normalised and filtered as files_walk does, sorted, each once. A path that
// leaves the root is warned about and dropped. Absolute paths are taken when
// they lie under `root` (an absolute directory).
std::vector<std::string> files_read_list(FILE* in, bool nul, const std::string& root);

// The signature of a regular file (symbolic links followed). False when the
// file cannot be read as one.
bool files_stat(const char* path, files_sig* sig);

// "mtime ctime size ino", and back.
std::string files_sig_text(const files_sig& sig);
bool files_sig_parse(const char* text, files_sig* sig);

// Writes one warning line "vex: warning: <text>" on standard error.
[[gnu::format(printf, 1, 2)]] void files_warn(const char* fmt, ...);
