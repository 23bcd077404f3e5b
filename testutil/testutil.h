// Test-only helpers: a fresh temporary directory and output capture.
#pragma once

#include <functional>
#include <string>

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

struct captured {
  std::string out;
  std::string err;
};

// Runs fn with standard output and standard error redirected to temporary
// files (stdio flushed on both sides) and returns what it wrote.
captured capture(const std::function<void()>& fn);
