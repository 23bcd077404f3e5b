// Scanning a list of files with worker processes, the output of every file
// delivered in file order, as if the files had been scanned one after another
// by this process.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Receives what the files wrote, always in this process and in file order:
// every byte of file i comes before any byte of file i + 1.
class scan_jobs_sink {
 public:
  // Bytes that file `index` wrote on standard output (fd 1) or standard
  // error (fd 2), in the order they were written on that stream.
  virtual void output(size_t index, int fd, const char* data, size_t len) = 0;
  // Everything of file `index` has been delivered.
  virtual void file_done(size_t /*index*/) {}
  // A descriptor to which the bytes of standard output may be moved in the
  // kernel (splice(2)) instead of through output(), or -1. Asked once, before
  // anything is delivered; the sink has written out what it buffered.
  virtual int direct_fd() { return -1; }
  // A move to direct_fd() failed, with errno set; may end the run.
  virtual void direct_failed() {}

 protected:
  ~scan_jobs_sink() = default;
};

// Set by `scan_one` in a worker for a failure that does not stop the run (a
// file that could not be read to its end): the worker ends with this status
// after its last file.
extern int scan_jobs_worker_status;

// Runs `scan_one(copy of paths[i])` for every path, with `jobs` worker
// processes forked from this one (they see every flag and table set up so
// far). `scan_one` writes on stdout and stderr as a serial run does and may
// end its process through fatal. When every file was scanned, returns the
// greatest `scan_jobs_worker_status` of the workers (0 when none was set);
// otherwise the exit status of the first file, in file order, whose scan
// ended its process: its output up to that point has been delivered and
// nothing of any later file has. `paths` is only read; the caller owns it.
int scan_jobs(const std::vector<const char*>& paths, int jobs, void (*scan_one)(char* path),
              scan_jobs_sink& sink);

// Forks one worker ahead of the next scan_jobs run with this `scan_one`,
// which then takes it as its first worker instead of forking one. Forked
// while this process is small, before it touches much memory or starts
// threads, the worker is cheap to make and costs this process nothing
// later (a fork makes every page written since a copy, and a multithreaded
// process pays for each). As the settings of the scan may not be known yet,
// the worker calls `setup` with those given to scan_jobs_spare_settings
// before its first file. Does nothing when there is a spare already, or
// when it cannot be made.
void scan_jobs_spare(void (*scan_one)(char* path), void (*setup)(const std::string& settings));
void scan_jobs_spare_settings(std::string settings);
// Ends the spare worker, if a run did not take it.
void scan_jobs_spare_drop();
