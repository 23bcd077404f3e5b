/*
 * Sorts key-value records by packing them into large blocks. Past a byte limit, the held records
 * are written out as a sorted run file. add() may call spill(), which reuses write_run(), which
 * drains each(). each() sorts the held records and, when runs exist, merges every run with them
 * through a priority queue. Run files store each length as 7-bit groups ahead of its bytes.
 */
#include "vex/extsort.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <queue>

#include "vex/codec.h"

namespace {

constexpr size_t kBlock = 4 << 20;

// A held record: two lengths (8 bytes each), then the key and the value.
struct view {
  std::string_view key, value;
};
// The lengths are copied out with memcpy because a record may start at any byte of a block.
view open_rec(const char* r) {
  size_t k, v;
  std::memcpy(&k, r, sizeof k);
  std::memcpy(&v, r + sizeof k, sizeof v);
  const char* p = r + 2 * sizeof(size_t);
  return {std::string_view(p, k), std::string_view(p + k, v)};
}

// A run file, read back one record at a time.
class run_reader {
 public:
  explicit run_reader(const std::string& path) : f_(std::fopen(path.c_str(), "rb")) {
    if (f_ != nullptr)
      setvbuf(f_, nullptr, _IOFBF, 1 << 16);
  }
  ~run_reader() {
    if (f_ != nullptr)
      std::fclose(f_);
  }
  bool opened() const { return f_ != nullptr; }
  // The next record into key/value; false at the end (bad_ set on a failure).
  bool next() {
    uint64_t k, v;
    if (!num(&k, true) || !bytes(&key, k) || !num(&v, false) || !bytes(&value, v))
      return false;
    return true;
  }
  bool bad() const { return bad_; }
  std::string key, value;

 private:
  // Lengths are little-endian base 128: bytes 0xac 0x02 give 44 + (2 << 7) = 300. End of file is a
  // clean end only at the first byte of a key length. Anywhere else, or past ten bytes, the run is
  // bad.
  bool num(uint64_t* out, bool may_end) {
    uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      const int c = getc_unlocked(f_);
      if (c == EOF) {
        bad_ = std::ferror(f_) != 0 || !may_end || shift != 0;
        if (bad_ && !std::ferror(f_))
          errno = EINVAL;
        return false;
      }
      v |= static_cast<uint64_t>(c & 0x7f) << shift;
      if ((c & 0x80) == 0) {
        *out = v;
        return true;
      }
    }
    bad_ = true;
    errno = EINVAL;
    return false;
  }
  bool bytes(std::string* out, uint64_t n) {
    // A length over 4 GiB is taken as a broken run rather than resized to.
    if (n > (uint64_t{1} << 32)) {
      bad_ = true;
      errno = EINVAL;
      return false;
    }
    out->resize(n);
    if (n != 0 && std::fread(out->data(), 1, n, f_) != n) {
      bad_ = true;
      if (!std::ferror(f_))
        errno = EINVAL;
      return false;
    }
    return true;
  }
  FILE* f_;
  bool bad_ = false;
};

bool merge_readers(std::vector<std::unique_ptr<run_reader>>& in, const extsort_fn& fn) {
  using item = std::pair<const std::string*, size_t>;
  // priority_queue puts the greatest first. Ordering by "later" therefore brings the smallest key
  // to the top, and among equal keys the lowest reader index.
  auto later = [](const item& a, const item& b) {
    const int c = a.first->compare(*b.first);
    return c != 0 ? c > 0 : a.second > b.second;
  };
  std::priority_queue<item, std::vector<item>, decltype(later)> heap(later);
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i]->next())
      heap.emplace(&in[i]->key, i);
    else if (in[i]->bad())
      return false;
  }
  while (!heap.empty()) {
    const size_t i = heap.top().second;
    heap.pop();
    // The heap holds a pointer to the reader's key string. next() overwrites that string only
    // after fn has used it and its entry has left the heap.
    fn(in[i]->key, in[i]->value);
    if (in[i]->next())
      heap.emplace(&in[i]->key, i);
    else if (in[i]->bad())
      return false;
  }
  return true;
}

}  // namespace

extsort::extsort(std::string run_prefix, size_t limit)
    : prefix_(std::move(run_prefix)), limit_(limit) {}

extsort::~extsort() {
  for (const std::string& r : runs_) unlink(r.c_str());
}

bool extsort::add(std::string_view key, std::string_view value) {
  if (failed_)
    return false;
  const size_t need = 2 * sizeof(size_t) + key.size() + value.size();
  // held_ grows a whole block at a time, so the limit is checked against blocks, not record bytes.
  // With a limit of 1, nothing spills before the first block, then one run is written before each
  // new block. A record larger than kBlock gets a block of its own size.
  if (left_ < need) {
    if (limit_ != 0 && held_ >= limit_ && !spill())
      return false;
    const size_t size = std::max(need, kBlock);
    blocks_.emplace_back(new char[size]);
    next_ = blocks_.back().get();
    left_ = size;
    held_ += size;
  }
  const size_t k = key.size(), v = value.size();
  std::memcpy(next_, &k, sizeof k);
  std::memcpy(next_ + sizeof k, &v, sizeof v);
  std::memcpy(next_ + 2 * sizeof(size_t), key.data(), k);
  std::memcpy(next_ + 2 * sizeof(size_t) + k, value.data(), v);
  recs_.push_back(next_);
  next_ += need;
  left_ -= need;
  ++count_;
  return true;
}

void extsort::sort_held() {
  // Ties keep the order added: the records' addresses grow with it only
  // within a block, so the stable sort decides.
  std::stable_sort(recs_.begin(), recs_.end(),
                   [](const char* a, const char* b) { return open_rec(a).key < open_rec(b).key; });
}

extsort_run_writer::~extsort_run_writer() {
  if (f_ != nullptr)
    std::fclose(f_);
}

bool extsort_run_writer::open(const std::string& path) {
  f_ = std::fopen(path.c_str(), "wb");
  if (f_ != nullptr)
    setvbuf(f_, nullptr, _IOFBF, 1 << 16);
  return f_ != nullptr;
}

void extsort_run_writer::add(std::string_view key, std::string_view value) {
  head_.clear();
  codec_put(&head_, key.size());
  std::fwrite(head_.data(), 1, head_.size(), f_);
  std::fwrite(key.data(), 1, key.size(), f_);
  head_.clear();
  codec_put(&head_, value.size());
  std::fwrite(head_.data(), 1, head_.size(), f_);
  std::fwrite(value.data(), 1, value.size(), f_);
}

bool extsort_run_writer::close() {
  // Writes in add() go unchecked; a failed one sets the stream's error flag, which is seen here.
  const bool written = std::fflush(f_) == 0 && !std::ferror(f_);
  const int err = errno;
  const bool closed = std::fclose(f_) == 0;
  f_ = nullptr;
  // A failed flush's errno is kept even if fclose changes it.
  errno = written ? errno : err;
  return written && closed;
}

bool extsort::write_run(const std::string& path) {
  if (failed_)
    return false;
  extsort_run_writer w;
  if (!w.open(path))
    return false;
  // each() drains the sort, so once it has run no records are held, whether the run was written or
  // not.
  const bool ok = each([&](std::string_view k, std::string_view v) { w.add(k, v); });
  if (!w.close() || !ok) {
    const int err = errno;
    unlink(path.c_str());
    errno = err;
    return false;
  }
  return true;
}

bool extsort::spill() {
  const std::string path = prefix_ + "." + std::to_string(runs_.size());
  // Only what is held goes out: set the runs aside while writing.
  std::vector<std::string> earlier;
  earlier.swap(runs_);
  // With runs_ emptied, each() only sorts and writes the held records and then frees their blocks.
  // held_ is therefore back at 0 when add() goes on.
  const bool ok = write_run(path);
  runs_.swap(earlier);
  if (!ok) {
    failed_ = true;
    return false;
  }
  runs_.push_back(path);
  return true;
}

bool extsort::each(const extsort_fn& fn) {
  if (failed_)
    return false;
  sort_held();
  bool ok = true;
  if (runs_.empty()) {
    for (const char* r : recs_) {
      const view v = open_rec(r);
      fn(v.key, v.value);
    }
  } else {
    // The runs are older than the records held: they come first among equals.
    std::vector<std::unique_ptr<run_reader>> in;
    for (const std::string& r : runs_) {
      in.push_back(std::make_unique<run_reader>(r));
      if (!in.back()->opened())
        ok = false;
    }
    if (ok) {
      // The records held, as one more source.
      struct held_source {
        size_t next = 0;
      } held;
      std::string key, value;
      // A single key/value pair serves the held records. At most one held entry is in the heap,
      // and it is refilled only after fn has used it.
      auto more = [&]() {
        if (held.next >= recs_.size())
          return false;
        const view v = open_rec(recs_[held.next++]);
        key.assign(v.key);
        value.assign(v.value);
        return true;
      };
      using item = std::pair<const std::string*, size_t>;
      auto later = [](const item& a, const item& b) {
        const int c = a.first->compare(*b.first);
        return c != 0 ? c > 0 : a.second > b.second;
      };
      std::priority_queue<item, std::vector<item>, decltype(later)> heap(later);
      // The held records take the index after every run, so among equal keys they come out last.
      const size_t mine = in.size();
      for (size_t i = 0; i < in.size() && ok; ++i) {
        if (in[i]->next())
          heap.emplace(&in[i]->key, i);
        else
          ok = !in[i]->bad();
      }
      if (more())
        heap.emplace(&key, mine);
      while (ok && !heap.empty()) {
        const size_t i = heap.top().second;
        heap.pop();
        if (i == mine) {
          fn(key, value);
          if (more())
            heap.emplace(&key, mine);
        } else {
          fn(in[i]->key, in[i]->value);
          if (in[i]->next())
            heap.emplace(&in[i]->key, i);
          else
            ok = !in[i]->bad();
        }
      }
    }
    // Runs are removed whether the merge succeeded or not, and the state is reset below so that
    // the sort can take records again.
    for (const std::string& r : runs_) unlink(r.c_str());
    runs_.clear();
  }
  blocks_.clear();
  recs_ = {};
  next_ = nullptr;
  left_ = 0;
  held_ = 0;
  count_ = 0;
  return ok;
}

bool extsort_merge(const std::vector<std::string>& runs, const extsort_fn& fn) {
  // Every run is opened before any is read, so a missing run fails before fn sees anything.
  std::vector<std::unique_ptr<run_reader>> in;
  for (const std::string& r : runs) {
    in.push_back(std::make_unique<run_reader>(r));
    if (!in.back()->opened())
      return false;
  }
  return merge_readers(in, fn);
}
