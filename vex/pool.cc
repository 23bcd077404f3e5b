#include "vex/pool.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// One call of pool_run: its indices are taken one at a time by whichever
// thread is free.
struct batch {
  const std::function<void(size_t)>* fn;
  size_t n;
  std::atomic<size_t> next{0};
  std::atomic<size_t> left;
  std::mutex mu;
  std::condition_variable done;

  batch(const std::function<void(size_t)>* f, size_t count) : fn(f), n(count), left(count) {}

  // Runs indices until none is left to take.
  void work() {
    for (size_t i = next.fetch_add(1); i < n; i = next.fetch_add(1)) {
      (*fn)(i);
      if (left.fetch_sub(1) == 1) {
        std::lock_guard<std::mutex> hold(mu);
        done.notify_all();
      }
    }
  }
};

class pool {
 public:
  // Returns once every thread waits for work: a thread still starting may
  // hold a lock of the C library or of a sanitizer, which a process forked
  // then would inherit taken.
  explicit pool(size_t threads) : owner_(getpid()) {
    for (size_t t = 0; t < threads; ++t) std::thread([this] { serve(); }).detach();
    std::unique_lock<std::mutex> hold(mu_);
    started_cv_.wait(hold, [&] { return started_ == threads; });
  }
  bool usable() const { return getpid() == owner_; }

  void run(size_t n, const std::function<void(size_t)>& fn) {
    auto b = std::make_shared<batch>(&fn, n);
    {
      std::lock_guard<std::mutex> hold(mu_);
      queue_.push_back(b);
    }
    wake_.notify_all();
    b->work();
    std::unique_lock<std::mutex> hold(b->mu);
    b->done.wait(hold, [&] { return b->left.load() == 0; });
  }

 private:
  void serve() {
    std::unique_lock<std::mutex> hold(mu_);
    ++started_;
    started_cv_.notify_one();
    for (;;) {
      // Batches whose indices are all taken leave the queue.
      std::erase_if(queue_, [](const std::shared_ptr<batch>& b) { return b->next.load() >= b->n; });
      if (queue_.empty()) {
        wake_.wait(hold);
        continue;
      }
      std::shared_ptr<batch> b = queue_.back();  // the newest: a nested call waits on it
      hold.unlock();
      b->work();
      hold.lock();
    }
  }

  const pid_t owner_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<batch>> queue_;
  size_t started_ = 0;
  std::condition_variable started_cv_;
};

// Made on first use and never destroyed: its threads wait until the
// process ends (a worker forked from it has none, and must not join them).
pool& shared_pool() {
  static pool* p = new pool(pool_size() - 1);
  return *p;
}

}  // namespace

size_t pool_size() { return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8); }

void pool_run(size_t n, const std::function<void(size_t)>& fn) {
  if (n == 0)
    return;
  if (n == 1) {
    fn(0);  // no thread is made for it
    return;
  }
  pool& p = shared_pool();
  if (!p.usable()) {
    for (size_t i = 0; i < n; ++i) fn(i);
    return;
  }
  p.run(n, fn);
}
