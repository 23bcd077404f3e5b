// Worker w of N scans files w, w + N, w + 2N, ... in that order. Its stdout
// and stderr are stdio streams of its own whose bytes travel to this process
// over the worker's pipe as frames: a header (file index, stream, length)
// followed by the bytes, and after each file a frame of length 0 on stream 0
// that says the file is finished. This process delivers the frames of worker
// k mod N for file k, and nothing else, until that file's end frame; a
// worker's frames come in its file order, so the sink sees the files strictly
// in order. While it waits for that worker, it also reads the other pipes
// into a ring per worker (a few MB) without delivering anything from them, so
// a worker runs ahead of the reader by at most what its pipe and its ring
// hold: memory stays bounded whatever a file writes.
//
// When the sink takes standard output as a descriptor (a file or a pipe),
// the reader moves the bytes of stream 1 from the worker's pipe to it with
// splice(2), never through this process's memory, and reads only the frame
// headers itself; nothing is read ahead into the rings then, and a worker
// runs ahead by what its pipe holds.
//
// A worker that ends (fatal calls exit, which flushes its streams into the
// pipe) before the end frame of file k leaves k's output complete up to its
// end; the reader delivers it, stops every other worker and returns the
// worker's status: later files are never delivered.
#include "scanner/scan_jobs.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/fdread.h"
#include "common/message.h"

int scan_jobs_worker_status = 0;

namespace {

struct frame_header {
  uint64_t index;  // the file, an index into the path list
  uint32_t fd;     // 1 or 2; 0 marks the end of the file (length 0)
  uint32_t len;    // bytes that follow the header
};
static_assert(sizeof(frame_header) == 16, "no padding: the header goes through the pipe as is");

constexpr uint32_t kEndOfFile = 0;
constexpr size_t kStreamBuffer = 256 * 1024;  // a worker's stream buffers: its largest frames
// The reader's rings: this much in all, at most kReadMax a worker.
constexpr size_t kReadBudget = 16 * 1024 * 1024;
constexpr size_t kReadMax = 4 * 1024 * 1024;
constexpr int kPipeSize = 1024 * 1024;  // how far a worker may run ahead

// ---- the worker side: state of the one worker this process is ----

int worker_pipe = -1;       // the write end of this worker's pipe
uint64_t worker_index = 0;  // the file being scanned

// Writes all of `iov` to the pipe. A reader that has gone away means the run
// is over: the worker ends at once and quietly.
void worker_send(iovec* iov, int count) {
  while (count > 0) {
    ssize_t n = writev(worker_pipe, iov, count);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      _exit(1);
    }
    size_t done = static_cast<size_t>(n);
    while (count > 0 && done >= iov->iov_len) {
      done -= iov->iov_len;
      ++iov;
      --count;
    }
    if (count > 0) {
      iov->iov_base = static_cast<char*>(iov->iov_base) + done;
      iov->iov_len -= done;
    }
  }
}

void worker_frame(uint32_t fd, const char* data, size_t len) {
  do {
    // At most 1 GB a frame, so the length fits the header.
    size_t n = len < (size_t{1} << 30) ? len : (size_t{1} << 30);
    frame_header h = {worker_index, fd, static_cast<uint32_t>(n)};
    iovec iov[2] = {{&h, sizeof h}, {const_cast<char*>(data), n}};
    worker_send(iov, n > 0 ? 2 : 1);
    data += n;
    len -= n;
  } while (len > 0);
}

// The stdio stream's write function; the cookie is the stream's number.
ssize_t cookie_write(void* cookie, const char* data, size_t len) {
  if (len > 0)
    worker_frame(static_cast<uint32_t>(reinterpret_cast<intptr_t>(cookie)), data, len);
  return static_cast<ssize_t>(len);
}

// Standard output is fully buffered. Standard error is line buffered: a
// worker that dies by a signal has sent every whole line written before (a
// serial run's unbuffered stderr would also have shown a partial last line),
// and a --debug trace line, written in three pieces, costs one frame.
FILE* framed_stream(int fd) {
  cookie_io_functions_t io = {nullptr, cookie_write, nullptr, nullptr};
  FILE* f = fopencookie(reinterpret_cast<void*>(static_cast<intptr_t>(fd)), "w", io);
  if (f == nullptr)
    _exit(1);
  // The buffer is given, as glibc ignores the size of a null one (8 KB
  // frames). It lives as long as the worker.
  std::setvbuf(f, new char[kStreamBuffer], fd == 1 ? _IOFBF : _IOLBF, kStreamBuffer);
  return f;
}

// A worker that ends through exit (fatal) sends what its streams hold and
// ends there: the exit handlers registered before the fork are the parent's
// (and a sanitizer's leak check, whose report would bypass the pipe).
void worker_exit(int status, void* /*arg*/) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

// Sets this worker's streams up: from here on, what it writes goes to the
// pipe as frames.
void worker_start() {
  stdout = framed_stream(1);
  stderr = framed_stream(2);
  on_exit(worker_exit, nullptr);
}

// Scans file `index` and sends its end frame.
void worker_file(size_t index, const char* path, std::string& copy, void (*scan_one)(char* path)) {
  worker_index = index;
  copy.assign(path);  // scan_one may change the path in place
  scan_one(copy.data());
  std::fflush(stdout);
  std::fflush(stderr);
  worker_frame(kEndOfFile, nullptr, 0);
}

[[noreturn]] void worker_end() {
  // No exit handlers: they belong to the parent, which runs them itself.
  _exit(scan_jobs_worker_status);
}

[[noreturn]] void worker_run(const std::vector<const char*>& paths, size_t first, size_t step,
                             void (*scan_one)(char* path)) {
  worker_start();
  std::string path;
  for (size_t i = first; i < paths.size(); i += step) worker_file(i, paths[i], path, scan_one);
  worker_end();
}

// ---- a worker forked ahead of its run ----

struct spare_worker {
  pid_t pid = -1;
  int fd = -1;     // the read end of its pipe
  int files = -1;  // the socket its settings and files are sent through
  void (*scan_one)(char* path) = nullptr;
  std::string settings;  // what it is to be set up with
};
spare_worker spare;

// The spare's part: it reads its settings (their length, then their bytes)
// and its files, (index, length, path) each, until the socket ends; nothing
// means that no run came for it.
[[noreturn]] void spare_run(int files, void (*scan_one)(char* path),
                            void (*setup)(const std::string& settings)) {
  std::string got;
  fd_read_all(files, &got);  // what a failed read leaves is checked as it is taken apart
  close(files);
  uint32_t size = 0;
  if (got.size() < 4)
    _exit(0);
  std::memcpy(&size, got.data(), 4);
  if (size > got.size() - 4)
    _exit(1);
  std::vector<std::pair<size_t, std::string>> todo;
  for (size_t at = 4 + size; at + 12 <= got.size();) {
    uint64_t index = 0;
    uint32_t len = 0;
    std::memcpy(&index, got.data() + at, 8);
    std::memcpy(&len, got.data() + at + 8, 4);
    at += 12;
    if (len > got.size() - at)
      _exit(1);
    todo.emplace_back(static_cast<size_t>(index), got.substr(at, len));
    at += len;
  }
  if (todo.empty())
    _exit(1);
  // The streams first: a setup that ends the process (fatal) does so as a
  // worker, its message sent as the first file's.
  worker_index = todo.front().first;
  worker_start();
  setup(got.substr(4, size));
  std::string path;
  for (const auto& [index, one] : todo) worker_file(index, one.c_str(), path, scan_one);
  worker_end();
}

// Ends the spare without a run: its socket closed, it ends by itself.
void spare_drop() {
  if (spare.pid < 0)
    return;
  close(spare.files);
  close(spare.fd);
  while (waitpid(spare.pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  spare = spare_worker();
}

// Sends the spare files first, first + step, ... of `paths`. False when it
// cannot take them (it has gone).
bool spare_give(const std::vector<const char*>& paths, size_t first, size_t step) {
  const auto size = static_cast<uint32_t>(spare.settings.size());
  std::string out(reinterpret_cast<const char*>(&size), 4);
  out += spare.settings;
  for (size_t i = first; i < paths.size(); i += step) {
    const uint64_t index = i;
    const auto len = static_cast<uint32_t>(std::strlen(paths[i]));
    out.append(reinterpret_cast<const char*>(&index), 8);
    out.append(reinterpret_cast<const char*>(&len), 4);
    out.append(paths[i], len);
  }
  size_t at = 0;
  while (at < out.size()) {
    const ssize_t n = send(spare.files, out.data() + at, out.size() - at, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    at += static_cast<size_t>(n);
  }
  close(spare.files);
  spare.files = -1;
  return at == out.size();
}

// ---- the reader side ----

// What a worker has sent and the reader has not yet delivered: a ring of
// `cap` bytes; `head` and `tail` only grow, the bytes between them wait.
struct worker {
  pid_t pid = -1;
  int fd = -1;  // the read end of its pipe
  char* buf = nullptr;
  size_t cap = 0;
  size_t head = 0;
  size_t tail = 0;
  bool eof = false;  // the pipe has ended: the worker has gone
};

size_t waiting(const worker& w) { return w.tail - w.head; }

// Reads what the pipe offers into the free space of the ring (one contiguous
// piece of it).
void read_some(worker& w) {
  size_t at = w.tail % w.cap;
  size_t room = w.cap - waiting(w);
  if (room > w.cap - at)
    room = w.cap - at;
  ssize_t n = read(w.fd, w.buf + at, room);
  if (n > 0)
    w.tail += static_cast<size_t>(n);
  else if (n == 0 || (errno != EINTR && errno != EAGAIN))
    w.eof = true;
}

// Waits until worker `want` has sent something; false when its pipe ended
// first. While waiting, it reads the pipes of all workers whose ring has room:
// a worker that is ahead of the reader goes on until its pipe and its ring are
// both full, so one slow file does not stop all the others at once.
bool fill(std::vector<worker>& workers, size_t want, std::vector<pollfd>& polled,
          std::vector<size_t>& which) {
  worker& w = workers[want];
  while (waiting(w) == 0) {
    if (w.eof)
      return false;
    polled.clear();
    which.clear();
    for (size_t i = 0; i < workers.size(); ++i) {
      if (!workers[i].eof && waiting(workers[i]) < workers[i].cap) {
        polled.push_back({workers[i].fd, POLLIN, 0});
        which.push_back(i);
      }
    }
    if (poll(polled.data(), polled.size(), -1) < 0) {
      if (errno == EINTR)
        continue;
      read_some(w);  // poll cannot fail otherwise here; a plain read still works
      continue;
    }
    for (size_t j = 0; j < polled.size(); ++j) {
      if (polled[j].revents != 0)
        read_some(workers[which[j]]);
    }
  }
  return true;
}

// The contiguous bytes at the head of `w`'s ring.
size_t head_piece(const worker& w) {
  size_t at = w.head % w.cap;
  size_t n = waiting(w);
  return n < w.cap - at ? n : w.cap - at;
}

// Reads exactly `len` bytes of the pipe `fd`; false when it ends first.
bool read_exact(int fd, char* dst, size_t len) {
  while (len > 0) {
    ssize_t n = read(fd, dst, len);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    dst += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

class reader {
 public:
  reader(std::vector<worker>& workers, scan_jobs_sink& sink)
      : workers_(workers), sink_(sink), direct_(sink.direct_fd()) {}

  // Whether the pipes are read as they come, without rings.
  bool direct() const { return direct_ >= 0; }

  // The next frame header of worker `i`, or false when its pipe ends first.
  bool header(size_t i, frame_header& h) {
    worker& w = workers_[i];
    if (direct())
      return read_exact(w.fd, reinterpret_cast<char*>(&h), sizeof h);
    char* dst = reinterpret_cast<char*>(&h);
    size_t need = sizeof h;
    while (need > 0) {
      if (!fill(workers_, i, polled_, which_))
        return false;
      size_t n = head_piece(w) < need ? head_piece(w) : need;
      std::memcpy(dst, w.buf + w.head % w.cap, n);
      w.head += n;
      dst += n;
      need -= n;
    }
    return true;
  }

  // Delivers the bytes of the frame `h` of worker `i` as they come; false
  // when its pipe ends first (what arrived has been delivered).
  bool deliver(size_t i, const frame_header& h) {
    worker& w = workers_[i];
    if (direct())
      return deliver_direct(w, h);
    scan_jobs_sink& sink = sink_;
    size_t len = h.len;
    while (len > 0) {
      if (!fill(workers_, i, polled_, which_))
        return false;
      size_t n = head_piece(w) < len ? head_piece(w) : len;
      sink.output(static_cast<size_t>(h.index), static_cast<int>(h.fd), w.buf + w.head % w.cap, n);
      w.head += n;
      len -= n;
    }
    return true;
  }

 private:
  // Standard output goes from the pipe to the sink's descriptor; standard
  // error, and standard output where splice(2) cannot write (a file opened
  // for appending, some devices), through the worker's buffer.
  bool deliver_direct(worker& w, const frame_header& h) {
    size_t len = h.len;
    while (len > 0 && h.fd == 1 && splice_ok_) {
      ssize_t n = splice(w.fd, nullptr, direct_, nullptr, len, SPLICE_F_MOVE | SPLICE_F_MORE);
      if (n > 0) {
        len -= static_cast<size_t>(n);
      } else if (n == 0) {
        return false;
      } else if (errno == EINVAL) {
        splice_ok_ = false;
      } else if (errno != EINTR) {
        sink_.direct_failed();
        return false;
      }
    }
    while (len > 0) {
      size_t n = len < w.cap ? len : w.cap;
      if (!read_exact(w.fd, w.buf, n))
        return false;
      sink_.output(static_cast<size_t>(h.index), static_cast<int>(h.fd), w.buf, n);
      len -= n;
    }
    return true;
  }

  std::vector<worker>& workers_;
  scan_jobs_sink& sink_;
  int direct_;
  bool splice_ok_ = true;
  std::vector<pollfd> polled_;
  std::vector<size_t> which_;
};

int wait_status(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return 1;
  }
  if (WIFSIGNALED(status))
    return 128 + WTERMSIG(status);
  // A worker that ended with status 0 in the middle of a file did not finish
  // it: that is a failure all the same.
  return WEXITSTATUS(status) != 0 ? WEXITSTATUS(status) : 1;
}

// Stops and reaps every worker but `except`, closes every pipe.
void stop_all(std::vector<worker>& workers, size_t except) {
  for (size_t i = 0; i < workers.size(); ++i) {
    if (i != except && workers[i].pid > 0)
      kill(workers[i].pid, SIGKILL);
  }
  for (size_t i = 0; i < workers.size(); ++i) {
    if (workers[i].fd >= 0)
      close(workers[i].fd);
    if (i != except && workers[i].pid > 0) {
      while (waitpid(workers[i].pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    delete[] workers[i].buf;
  }
}

}  // namespace

void scan_jobs_spare(void (*scan_one)(char* path), void (*setup)(const std::string& settings)) {
  if (spare.pid > 0)
    return;
  int fds[2];
  int files[2];
  if (pipe2(fds, O_CLOEXEC) < 0)
    return;  // no spare: the run forks all its workers
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, files) < 0) {
    close(fds[0]);
    close(fds[1]);
    return;
  }
  fcntl(fds[1], F_SETPIPE_SZ, kPipeSize);
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
      _exit(1);
    close(fds[0]);
    close(files[0]);
    worker_pipe = fds[1];
    spare_run(files[1], scan_one, setup);
  }
  close(fds[1]);
  close(files[1]);
  if (pid < 0) {
    close(fds[0]);
    close(files[0]);
    return;
  }
  spare = {pid, fds[0], files[0], scan_one, {}};
}

void scan_jobs_spare_settings(std::string settings) { spare.settings = std::move(settings); }

void scan_jobs_spare_drop() { spare_drop(); }

int scan_jobs(const std::vector<const char*>& paths, int jobs, void (*scan_one)(char* path),
              scan_jobs_sink& sink) {
  size_t count = paths.size();
  if (count == 0)
    return 0;
  if (spare.pid > 0 && spare.scan_one != scan_one)
    spare_drop();
  size_t n = jobs < 1 ? 1 : static_cast<size_t>(jobs);
  if (n > count)
    n = count;

  // Whatever this process has buffered must not be written again by a worker.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t parent = getpid();
  size_t ring = kReadBudget / n;
  if (ring > kReadMax)
    ring = kReadMax;
  std::vector<worker> workers(n);
  for (size_t w = 0; w < n; ++w) {
    if (w == 0 && spare.pid > 0) {
      // The spare is worker 0, if it takes its files; else a new one is.
      if (spare_give(paths, 0, n)) {
        workers[0].pid = spare.pid;
        workers[0].fd = spare.fd;
        workers[0].cap = ring;
        workers[0].buf = new char[ring];
        spare = spare_worker();
        continue;
      }
      spare_drop();
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) < 0) {
      stop_all(workers, n);
      fatal("cannot create a pipe: %s", std::strerror(errno));
    }
    fcntl(fds[1], F_SETPIPE_SZ, kPipeSize);  // a smaller pipe only slows the run
    pid_t pid = fork();
    if (pid < 0) {
      close(fds[0]);
      close(fds[1]);
      stop_all(workers, n);
      fatal("cannot start a worker process: %s", std::strerror(errno));
    }
    if (pid == 0) {
      // A worker must not outlive the run, whatever ends it.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent)
        _exit(1);
      close(fds[0]);
      for (size_t v = 0; v < w; ++v) close(workers[v].fd);
      worker_pipe = fds[1];
      worker_run(paths, w, n, scan_one);
    }
    close(fds[1]);
    workers[w].pid = pid;
    workers[w].fd = fds[0];
    workers[w].cap = ring;
    workers[w].buf = new char[ring];
  }

  reader in(workers, sink);
  if (in.direct()) {
    // Only the copies of standard error and of what splice(2) refuses go
    // through a buffer then: a small one does.
    for (worker& w : workers) {
      delete[] w.buf;
      w.cap = kStreamBuffer;
      w.buf = new char[w.cap];
    }
  }
  for (size_t k = 0; k < count; ++k) {
    size_t w = k % n;
    for (;;) {
      frame_header h;
      bool ok = in.header(w, h);
      if (ok && h.index != k)
        fatal("worker output out of order.");
      if (ok && h.fd == kEndOfFile)
        break;
      if (ok && h.fd != 1 && h.fd != 2)
        fatal("worker output out of order.");
      if (!ok || !in.deliver(w, h)) {
        int status = wait_status(workers[w].pid);
        stop_all(workers, w);
        return status;
      }
    }
    sink.file_done(k);
  }
  // Every worker has sent its last end frame and is ending: its status says
  // whether one of its files failed without stopping the run.
  int worst = 0;
  for (worker& w : workers) {
    int status = 0;
    while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
    }
    int code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    if (code > worst)
      worst = code;
    w.pid = -1;
  }
  stop_all(workers, n);  // closes the pipes; nothing left to kill or reap
  return worst;
}
