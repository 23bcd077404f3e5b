#include "vex/vdefs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "common/dbcheck.h"
#include "common/dbfile.h"
#include "common/dbop.h"
#include "common/message.h"
#include "vex/codec.h"
#include "vex/store.h"

bool vdefs_key_fits(const std::string& name) {
  return name.size() <= static_cast<size_t>(DBOP_KEY_MAX);
}

namespace {

// Records of VDEFS in key order, handed from the merge to the writer in
// batches: the key and the data of each, NUL-terminated, one after the
// other.
struct record_batch {
  std::string bytes;
  size_t count = 0;
};

// Batches between the merge and the writer, a few at most.
class batch_queue {
 public:
  void push(record_batch b) {
    std::unique_lock<std::mutex> hold(mu_);
    room_.wait(hold, [&] { return queue_.size() < kMost; });
    queue_.push_back(std::move(b));
    ready_.notify_one();
  }
  void close() {
    std::lock_guard<std::mutex> hold(mu_);
    closed_ = true;
    ready_.notify_one();
  }
  // The next batch; false once the queue is closed and empty.
  bool pop(record_batch* b) {
    std::unique_lock<std::mutex> hold(mu_);
    ready_.wait(hold, [&] { return !queue_.empty() || closed_; });
    if (queue_.empty())
      return false;
    *b = std::move(queue_.front());
    queue_.pop_front();
    room_.notify_one();
    return true;
  }

 private:
  static constexpr size_t kMost = 4;
  std::mutex mu_;
  std::condition_variable ready_, room_;
  std::deque<record_batch> queue_;
  bool closed_ = false;
};

}  // namespace

bool vdefs_write_runs(const std::string& path, const std::vector<std::string>& runs) {
  dbop_ptr db(dbop_open(path.c_str(), DBOP_CREATE, 0644, DBOP_DUPKEYS));
  if (!db)
    fatal("cannot create '%s': %s.", path.c_str(), std::strerror(errno));
  // The library's inserts are most of the time: the runs are merged on a
  // thread of their own meanwhile.
  constexpr size_t kBatch = 4096;
  batch_queue queue;
  bool ok = true;
  std::thread merge([&] {
    record_batch b;
    ok = extsort_merge(runs, [&](std::string_view k, std::string_view v) {
      // The key of a run is the name, a NUL, then the record's place.
      b.bytes.append(k.substr(0, k.find('\0'))).push_back('\0');
      b.bytes.append(v).push_back('\0');
      if (++b.count == kBatch) {
        queue.push(std::move(b));
        b = record_batch();
      }
    });
    if (b.count > 0)
      queue.push(std::move(b));
    queue.close();
  });
  record_batch b;
  while (queue.pop(&b)) {
    const char* p = b.bytes.data();
    for (size_t i = 0; i < b.count; ++i) {
      const char* key = p;
      const char* data = key + std::strlen(key) + 1;
      dbop_put(db.get(), key, data);
      p = data + std::strlen(data) + 1;
    }
  }
  merge.join();
  return ok;  // the database is renamed in by its close
}

bool vdefs_write_changed(const std::string& path, const vdefs_change& change, std::string* why) {
  const int from = dbfile_open_regular(STORE_VDEFS, O_RDONLY);
  if (from < 0) {
    *why = std::string("'") + STORE_VDEFS + "': " + std::strerror(errno);
    return false;
  }
  // The copy is changed in place by the library, which trusts its pages.
  // VDEFS is vex's own: a file that does not even begin as a btree (its
  // first page zeroed, garbage) is damaged too, not another kind of file.
  bool damaged = false;
  dbcheck_file* meta = dbcheck_open(from, &damaged);
  if (meta != nullptr)
    dbcheck_close(meta);
  if (meta == nullptr || !dbcheck_btree(from)) {
    close(from);
    *why = std::string("'") + STORE_VDEFS + "' is damaged";
    return false;
  }
  unlink(path.c_str());
  const int to = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (to < 0 || !dbfile_copy(from, to)) {
    const int err = errno;
    close(from);
    if (to >= 0)
      close(to);
    unlink(path.c_str());
    fatal("cannot write '%s': %s.", path.c_str(), std::strerror(err));
  }
  dbfile_copy_attrs(from, to);
  close(from);
  close(to);
  dbop_ptr db(dbop_open(path.c_str(), DBOP_MODIFY, 0644, DBOP_DUPKEYS | DBOP_OWN_FILE));
  if (!db)
    fatal("cannot write '%s': %s.", path.c_str(), std::strerror(errno));
  // Records to remove, by key: the hashes of their data, one per record.
  std::map<std::string, std::multiset<uint64_t>> gone;
  for (const auto& [key, hash] : change.removed) gone[key].insert(hash);
  for (auto& [key, hashes] : gone) {
    for (const char* d = dbop_first(db.get(), key.c_str(), nullptr, 0);
         d != nullptr && !hashes.empty(); d = dbop_next(db.get())) {
      auto it = hashes.find(codec_hash(d));
      if (it != hashes.end()) {
        dbop_delete(db.get(), nullptr);
        hashes.erase(it);
      }
    }
  }
  for (const auto& [key, data] : change.added) dbop_put(db.get(), key.c_str(), data.c_str());
  return true;
}
