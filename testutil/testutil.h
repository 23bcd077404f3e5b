// Test-only helpers: a fresh temporary directory, small databases and output
// capture.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// A new empty directory $TMPDIR/<stem>.XXXXXX (/tmp without TMPDIR); the
// caller removes it. Aborts the test program when none can be made.
std::string make_temp_dir(const char* stem);

// A database at `path` holding the records (key, data), in that order,
// created anew with the dbop flags given, and closed again.
void make_db(const std::string& path, const std::vector<std::pair<std::string, std::string>>& recs,
             int flags);

// Creates a fresh directory under $TMPDIR and makes it the current directory;
// on destruction returns to the previous directory and removes the tree.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string old_cwd_;
};

// Writes `contents` (bytes as given, NULs included) to `name`.
void write_file(const std::string& name, const std::string& contents);
std::string read_file(const std::string& name);

// A stand-in for read(2), for the token reader's read hook: reads succeed
// until `read_fault_budget` bytes have been read, then fail with EIO.
extern size_t read_fault_budget;
ssize_t read_then_fail(int fd, void* buf, size_t count);

struct captured {
  std::string out;
  std::string err;
};

// Runs fn with standard output and standard error redirected to temporary
// files (stdio flushed on both sides) and returns what it wrote.
captured capture(const std::function<void()>& fn);
