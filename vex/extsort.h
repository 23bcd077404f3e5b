// An external sort of records (key, value): records are held in memory up to
// a limit, then written out as a sorted run; reading them back merges the
// runs. Keys compare as bytes; records with equal keys come back in the
// order they were added. Runs are plain files: another process may write
// them (extsort_write_run) and this one merge them (extsort_merge).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using extsort_fn = std::function<void(std::string_view key, std::string_view value)>;

class extsort {
 public:
  // Runs go to files named `run_prefix`.N; none is written while the records
  // held stay under `limit` bytes (0: never).
  extsort(std::string run_prefix, size_t limit);
  ~extsort();  // removes the runs
  extsort(const extsort&) = delete;
  extsort& operator=(const extsort&) = delete;

  // False once a run could not be written (errno tells why); the records are
  // then lost and the sort is failed.
  bool add(std::string_view key, std::string_view value);
  size_t size() const { return count_; }
  // Calls fn for every record in order; false when a run could not be
  // written or read back (errno set). The records are gone afterwards.
  bool each(const extsort_fn& fn);
  // Writes every record, in order, as one run at `path`; false on a failure.
  bool write_run(const std::string& path);
  bool failed() const { return failed_; }

 private:
  struct block;
  bool spill();
  void sort_held();
  std::vector<std::string> runs_;
  std::string prefix_;
  size_t limit_;
  size_t held_ = 0;
  size_t count_ = 0;
  bool failed_ = false;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  size_t left_ = 0;
  std::vector<const char*> recs_;  // each: key length, value length, key, value
};

// Writes a run of records that come already in key order.
class extsort_run_writer {
 public:
  ~extsort_run_writer();
  // False (errno set) when the file cannot be created.
  bool open(const std::string& path);
  void add(std::string_view key, std::string_view value);
  // False (errno set) when a write failed.
  bool close();

 private:
  FILE* f_ = nullptr;
  std::string head_;
};

// Merges runs written by write_run, in key order; equal keys come in the
// order of `runs`. False when a run cannot be read (errno set) or is not a
// run.
bool extsort_merge(const std::vector<std::string>& runs, const extsort_fn& fn);
