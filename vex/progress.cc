/*
 * Keeps one progress line on standard error, redrawn in place by a carriage return and an
 * erase-to-end-of-line escape, and with -v prints timed lines with peak memory. All state lives in
 * file-scope variables: progress_setup decides whether the line is drawn, progress_files or
 * progress_phase starts a phase, progress_step counts the files done in it, and progress_end
 * erases the line. A watcher set by progress_watch is called at each phase start and each step,
 * whether or not the line is drawn.
 */
#include "vex/progress.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace {

using clock_type = std::chrono::steady_clock;

// The clock of -v starts with the program: a step's time is its end.
const clock_type::time_point program_start = clock_type::now();

bool on = false;
bool verbose = false;
bool shown = false;
const char* label = "";
size_t files_total = 0, files_done = 0;
double bytes_total = 0, bytes_done = 0;
clock_type::time_point phase_start, last_shown;
progress_fn watcher = nullptr;

double seconds_since(clock_type::time_point t) {
  return std::chrono::duration<double>(clock_type::now() - t).count();
}

void show() {
  if (files_total == 0) {
    std::fprintf(stderr, "\rvex: %s...\033[K", label);
  } else {
    const double secs = seconds_since(phase_start);
    const double mb = bytes_done / 1e6;
    const double rate = secs > 0 ? mb / secs : 0;
    // Time left is the remaining megabytes at the rate so far: 119.5 of 1195 MB after 10 s gives
    // 11.95 MB/s and 90 s, shown as 1:30; a zero rate shows 0:00 rather than dividing by zero.
    const double left = rate > 0 ? (bytes_total / 1e6 - mb) / rate : 0;
    std::fprintf(stderr, "\rvex: %s %zu/%zu files, %.1f/%.1f MB, %.1f MB/s, %d:%02d left\033[K",
                 label, files_done, files_total, mb, bytes_total / 1e6, rate,
                 static_cast<int>(left) / 60, static_cast<int>(left) % 60);
  }
  std::fflush(stderr);
  shown = true;
  last_shown = clock_type::now();
}

}  // namespace

void progress_setup(bool quiet, bool want_verbose) {
  on = !quiet && isatty(2);
  verbose = want_verbose;
}

void progress_files(const char* what, size_t files, double bytes) {
  label = what;
  files_total = files;
  files_done = 0;
  bytes_total = bytes;
  bytes_done = 0;
  phase_start = clock_type::now();
  if (watcher != nullptr)
    watcher(label, 0, files_total);
  if (on)
    show();
}

void progress_step(double bytes) {
  ++files_done;
  bytes_done += bytes;
  if (watcher != nullptr)
    watcher(label, files_done, files_total);
  // Redraws at most every 100 ms, so that a phase of many small files does not write to the
  // terminal once per file.
  if (on && clock_type::now() - last_shown >= std::chrono::milliseconds(100))
    show();
}

void progress_phase(const char* what) {
  if (on && files_total != 0)
    show();  // the counted phase as it ended
  label = what;
  files_total = 0;
  if (watcher != nullptr)
    watcher(label, 0, 0);
  if (on)
    show();
}

void progress_end() {
  if (on && shown)
    std::fputs("\r\033[K", stderr);
  // Cleared so that a later progress_verbose does not redraw the erased line.
  shown = false;
}

void progress_verbose(const char* what) {
  if (!verbose)
    return;
  rusage self, kids;
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &kids);
  // The progress line is erased before the verbose line is printed, then redrawn below it.
  if (shown)
    std::fputs("\r\033[K", stderr);
  std::fprintf(stderr, "vex: %6.2f s %s (peak RSS %ld MB, workers' %ld MB)\n",
               seconds_since(program_start), what, self.ru_maxrss / 1024, kids.ru_maxrss / 1024);
  if (on && shown)
    show();
}

void progress_watch(progress_fn fn) { watcher = fn; }
