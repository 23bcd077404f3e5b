/*
 * Test helpers. Temporary directories come from a mkdtemp template, and databases are written
 * through dbop. A read(2) replacement fails once a byte budget is spent. capture points
 * descriptors 1 and 2 at temporary files while a callable runs, then reads back what it wrote.
 */
#include "testutil/testutil.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/dbop.h"

std::string make_temp_dir(const char* stem) {
  const char* base = std::getenv("TMPDIR");
  // With TMPDIR=/var/t and stem vextest the template is /var/t/vextest.XXXXXX, and an empty TMPDIR
  // counts as unset.
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + stem + ".XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) {
    // Nothing can run without it; no exception may cross a test's setup.
    std::perror(tmpl.c_str());
    std::abort();
  }
  return tmpl;
}

void make_db(const std::string& path, const std::vector<std::pair<std::string, std::string>>& recs,
             int flags) {
  dbop_ptr h(dbop_open(path.c_str(), DBOP_CREATE, 0644, flags));
  if (!h) {
    std::fprintf(stderr, "cannot create %s\n", path.c_str());
    std::abort();
  }
  for (const auto& [k, d] : recs) dbop_put(h.get(), k.c_str(), d.c_str());
}

size_t read_fault_budget = 0;

ssize_t read_then_fail(int fd, void* buf, size_t count) {
  if (read_fault_budget == 0) {
    errno = EIO;
    return -1;
  }
  // With a budget of 10 and a count of 4096 the read asks for only 10 bytes; once 10 bytes have
  // been read, the next call finds the budget at 0 and fails with EIO.
  const ssize_t n = read(fd, buf, std::min(count, read_fault_budget));
  if (n > 0)
    read_fault_budget -= static_cast<size_t>(n);
  return n;
}

temp_dir::temp_dir() {
  path_ = make_temp_dir("vextest");
  // The old directory is saved before the change, so the destructor can return to it.
  old_cwd_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

temp_dir::~temp_dir() {
  std::error_code ec;
  // Leaves the directory before removing it; errors go to ec, so the destructor never throws.
  std::filesystem::current_path(old_cwd_, ec);
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::string& name, const std::string& contents) {
  std::ofstream f(name, std::ios::binary);
  f << contents;
}

std::string read_file(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

namespace {

std::string drain(FILE* f) {
  std::string s;
  // Rewinds first, because after the captured writes the file position is at the end.
  std::rewind(f);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

}  // namespace

captured capture(const std::function<void()>& fn) {
  // Flushing before the redirect keeps output buffered earlier out of the captured files.
  std::fflush(stdout);
  std::fflush(stderr);
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  int saved_out = dup(1), saved_err = dup(2);
  dup2(fileno(out), 1);
  dup2(fileno(err), 2);
  fn();
  // Flushing again before restoring sends what fn left in stdio buffers into the temporary files.
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  return {drain(out), drain(err)};
}
