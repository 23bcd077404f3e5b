#include "vex/query.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "common/message.h"
#include "scanner/tag_record.h"
#include "vex/files.h"
#include "vex/heap.h"

namespace {

query_hit use_hit(const file_record& rec, std::string_view name, const file_use& x, bool is_ref) {
  query_hit h;
  h.name = name;
  h.line = x.line;
  h.is_ref = is_ref;
  h.call = x.call;
  if (x.scope >= 0 && static_cast<size_t>(x.scope) < rec.defs.size()) {
    h.caller = rec.defs[x.scope].name;
    h.caller_line = rec.defs[x.scope].line;
  }
  return h;
}

// Whether the #include of `written` in the file `includer` names the file
// `target` (all root-relative): the path as written, taken from the
// includer's directory or from any directory of the tree, ends at the
// target -- "linux/slab.h" names include/linux/slab.h.
bool include_names(const std::string& includer, std::string_view written,
                   const std::string& target) {
  const size_t slash = includer.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : includer.substr(0, slash + 1);
  std::string beside;
  if (files_normalize(dir + std::string(written), &beside) && beside == target)
    return true;
  std::string norm;
  if (!files_normalize(std::string(written), &norm))
    return false;
  return target == norm || (target.size() > norm.size() &&
                            target.compare(target.size() - norm.size(), norm.size(), norm) == 0 &&
                            target[target.size() - norm.size() - 1] == '/');
}

bool hit_order(const query_hit& a, const query_hit& b) {
  if (a.line != b.line)
    return a.line < b.line;
  if (a.name != b.name)
    return a.name < b.name;
  return a.is_ref > b.is_ref;
}

}  // namespace

namespace {

#ifdef __SSE2__
// The bits set in a block's mask, without the instruction, which not
// every machine has.
int popcount64(uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555u;
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fu;
  return static_cast<int>((x * 0x0101010101010101u) >> 56);
}

// The newlines of the 64 bytes at p, a bit each.
uint64_t newline_mask(const char* p) {
  const __m128i nl = _mm_set1_epi8('\n');
  uint64_t bits = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    bits |=
        static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, nl))))
        << (16 * i);
  }
  return bits;
}
#endif

// Passes over `*n` newlines of b[at, have), or as many as there are: the
// place after the last one passed (`have` when fewer), *n less those passed.
// A block at a time: the lines between those wanted are most of a file.
size_t pass_newlines(const char* b, size_t at, size_t have, int* n) {
#ifdef __SSE2__
  for (; *n > 0 && have - at >= 64; at += 64) {
    uint64_t bits = newline_mask(b + at);
    const int count = popcount64(bits);
    if (count >= *n) {
      for (int i = 1; i < *n; ++i) bits &= bits - 1;  // the n-th newline is the lowest bit left
      *n = 0;
      return at + static_cast<size_t>(__builtin_ctzll(bits)) + 1;
    }
    *n -= count;
  }
#endif
  for (; *n > 0; --*n) {
    const void* p = std::memchr(b + at, '\n', have - at);
    if (p == nullptr)
      return have;
    at = static_cast<size_t>(static_cast<const char*>(p) - b) + 1;
  }
  return at;
}

// A source file being read for the texts of some of its lines, into a
// buffer each thread keeps for the next file, only as far as the last line
// wanted.
class line_reader {
 public:
  line_reader(int fd, size_t size) : fd_(fd), size_(size) {
    if (cap_ < size + 1)
      buf_ = heap_huge_buffer(size + 1, &cap_);
  }

  // Reads `lines` (ascending) into texts.
  void read(const std::vector<int>& lines, std::vector<std::string>* texts) {
    const char* const b = buf_.get();
    // A first read large enough for the last line wanted, were the lines of
    // the usual length (kernel sources: 30 bytes): mostly one read of the
    // file, not much more than is needed.
    size_t want = std::clamp<size_t>(static_cast<size_t>(lines.back()) * 40, 4096, kBlockMax);
    size_t at = 0, k = 0;
    int lineno = 0;  // lines passed: `at` begins the next one, once skip is 0
    while (k < lines.size()) {
      int skip = lines[k] - 1 - lineno;
      at = pass_newlines(b, at, have_, &skip);
      lineno = lines[k] - 1 - skip;
      if (skip > 0) {
        if (!more(&want))
          break;  // the end of the file
        continue;
      }
      const void* nl = std::memchr(b + at, '\n', have_ - at);
      if (nl == nullptr && more(&want))
        continue;
      if (nl == nullptr && at >= have_)
        break;  // the end of the file
      const size_t end =
          nl == nullptr ? have_ : static_cast<size_t>(static_cast<const char*>(nl) - b);
      ++lineno;
      size_t e = end;
      if (nl != nullptr && e > at && b[e - 1] == '\r')
        --e;
      // Up to a NUL, as the scanner's line image.
      if (const void* nul = std::memchr(b + at, '\0', e - at))
        e = static_cast<size_t>(static_cast<const char*>(nul) - b);
      while (k < lines.size() && lines[k] == lineno) (*texts)[k++].assign(b + at, e - at);
      if (nl == nullptr)
        break;  // a last line without its newline
      at = end + 1;
    }
  }

 private:
  static constexpr size_t kBlockMax = 1024 * 1024;

  // Reads up to `*want` more bytes (doubling it for the next read); false
  // at the end of the file.
  bool more(size_t* want) {
    if (have_ >= size_)
      return false;
    const ssize_t n =
        pread(fd_, buf_.get() + have_, std::min(*want, size_ - have_), static_cast<off_t>(have_));
    if (n <= 0)
      return false;
    have_ += static_cast<size_t>(n);
    *want = std::min(*want * 2, kBlockMax);
    return true;
  }

  static thread_local heap_buffer buf_;
  static thread_local size_t cap_;
  int fd_;
  size_t size_;
  size_t have_ = 0;
};

thread_local heap_buffer line_reader::buf_;
thread_local size_t line_reader::cap_ = 0;

// What the stale check compares of a file's status: its size and its
// modification time.
bool same_file(const struct stat& st, const files_sig& sig) {
  return st.st_size == sig.size &&
         static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec == sig.mtime_ns;
}

// Reads the lines `lines` of `path` as query_read_lines does; `*changed`
// (when given) says whether the file differs from `sig`, its status read
// on the file opened.
void read_file_lines(const std::string& path, const std::vector<int>& lines,
                     std::vector<std::string>* texts, const files_sig* sig, bool* changed) {
  texts->assign(lines.size(), std::string());
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    files_sig now;
    if (changed != nullptr)  // it may be there, unreadable
      *changed =
          !files_stat(path.c_str(), &now) || now.size != sig->size || now.mtime_ns != sig->mtime_ns;
    return;
  }
  struct stat st;
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (changed != nullptr)
    *changed = !regular || !same_file(st, *sig);
  if (regular && !lines.empty())
    line_reader(fd, static_cast<size_t>(st.st_size)).read(lines, texts);
  close(fd);
}

}  // namespace

void query_read_lines(const std::string& path, const std::vector<int>& lines,
                      std::vector<std::string>* texts) {
  if (lines.empty())
    texts->clear();
  else
    read_file_lines(path, lines, texts, nullptr, nullptr);
}

// ---- the parts ----

namespace {

// The hits of one part on their way to the printing thread, in batches, so
// that a question with millions of answers is printed as it is read: a part
// ahead of the one being printed waits when it holds kQueued hits.
constexpr size_t kBatch = 1024;
// The page cache of a connection of a query: the records of a question are
// read once each, and what is read again (the upper pages of the tables'
// trees, the files' rows in number order) fits in a few pages; a larger
// cache is only memory first touched, at a cost.
constexpr char kReadCache[] = "PRAGMA cache_size=-256";
constexpr size_t kQueued = 8 * 1024;

// The numbers of a map's files.
template <class M>
std::vector<int64_t> ids_of(const M& m) {
  std::vector<int64_t> ids;
  for (const auto& e : m) ids.push_back(e.first);
  return ids;
}

struct hit_batch {
  std::vector<query_hit> hits;
  std::vector<std::string> stale;  // files changed since they were indexed
};

class hit_channel {
 public:
  // From the part's thread; false once the reader has given up.
  bool push(hit_batch b) {
    std::unique_lock lock(mu_);
    room_.wait(lock, [&] { return queued_ < kQueued || abandoned_; });
    if (abandoned_)
      return false;
    queued_ += b.hits.size();
    batches_.push_back(std::move(b));
    ready_.notify_one();
    return true;
  }
  void finish(bool ok) {
    std::lock_guard lock(mu_);
    done_ = true;
    ok_ = ok;
    ready_.notify_one();
  }
  void abandon() {
    std::lock_guard lock(mu_);
    abandoned_ = true;
    room_.notify_all();
  }
  // From the printing thread: the next batch, or false at the end (ok() then
  // says how the part ended).
  bool pop(hit_batch* b) {
    std::unique_lock lock(mu_);
    ready_.wait(lock, [&] { return !batches_.empty() || done_; });
    if (batches_.empty())
      return false;
    *b = std::move(batches_.front());
    batches_.erase(batches_.begin());
    queued_ -= b->hits.size();
    room_.notify_one();
    return true;
  }
  bool ok() {
    std::lock_guard lock(mu_);
    return ok_;
  }

 private:
  std::mutex mu_;
  std::condition_variable ready_, room_;
  std::vector<hit_batch> batches_;
  size_t queued_ = 0;
  bool done_ = false, ok_ = false, abandoned_ = false;
};

// Where a thread gathering hits hands them on, with the files it found
// changed since they were indexed.
struct hit_sink {
  hit_channel* channel = nullptr;
  std::vector<std::string> stale;
  bool abandoned = false;  // the reader has given up

  // Hands the hits gathered so far (with their texts) on.
  void spill(std::vector<query_hit>* out) {
    hit_batch b;
    b.hits = std::move(*out);
    b.stale = std::move(stale);
    out->clear();
    out->reserve(kBatch);  // not grown hit by hit, moving every hit again
    stale.clear();
    if (!abandoned && !channel->push(std::move(b)))
      abandoned = true;
  }
};

// A name's files are seldom spread evenly over the parts, and the work of a
// file (its record read and decoded, its texts read) is its own: a part with
// more than its share of a question's files cuts them in slices of a
// quarter share (slice_min_files() at least), which the threads of the
// parts done take on, each through a connection of its own. No more threads
// run than parts: more cost more than they gain on a busy machine.

// The least slice; VEX_TEST_SLICE_FILES sets it for the tests, whose small
// trees so have slices.
size_t slice_min_files() {
  const char* v = std::getenv("VEX_TEST_SLICE_FILES");
  return v != nullptr ? std::max<size_t>(1, std::strtoul(v, nullptr, 10)) : 128;
}
constexpr size_t kSliceShare = 4;
constexpr size_t kSlicesMax = 16;

// A slice of a part's files offered to the threads of other parts.
struct slice_task {
  std::function<void()> run;
  bool taken = false;  // under slice_plan's lock
};

// How many slices each part cuts (known once every part has counted its
// files or has none to count), and the slices on offer.
class slice_plan {
 public:
  explicit slice_plan(size_t parts) : counting_(parts), offering_(parts), said_(parts, 0) {}

  // Part k has n files: the slices it cuts, once every part has said.
  size_t slices(size_t k, size_t n) {
    static const size_t least = slice_min_files();
    std::unique_lock lock(mu_);
    total_ += n;
    step(k, 1);
    if (n < 2 * least)
      return 1;  // too few to cut: no wait for the others
    changed_.wait(lock, [&] { return counting_ == 0; });
    // Slices smaller than a share, so that the threads end close together.
    const size_t slice = std::max(total_ / said_.size() / kSliceShare, least);
    return std::clamp<size_t>(n / slice, 1, kSlicesMax);
  }
  // Part k offers no more slices (it may have counted no files).
  void done_offering(size_t k) {
    std::lock_guard lock(mu_);
    step(k, 1);
    step(k, 2);
  }
  void offer(slice_task* t) {
    std::lock_guard lock(mu_);
    offers_.push_back(t);
    changed_.notify_one();
  }
  // Takes `t` back for its own part: false when another thread has it.
  bool claim(slice_task* t) {
    std::lock_guard lock(mu_);
    if (t->taken)
      return false;
    t->taken = true;
    std::erase(offers_, t);
    return true;
  }
  // The next slice on offer, or nullptr once none will be.
  slice_task* next() {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return !offers_.empty() || offering_ == 0; });
    if (offers_.empty())
      return nullptr;
    slice_task* t = offers_.front();
    offers_.erase(offers_.begin());
    t->taken = true;
    return t;
  }

 private:
  // Part k has counted (1) or offered (2).
  void step(size_t k, int what) {
    if ((said_[k] & what) != 0)
      return;
    said_[k] |= what;
    if (--(what == 1 ? counting_ : offering_) == 0)
      changed_.notify_all();  // the waits that end then
  }
  std::mutex mu_;
  std::condition_variable changed_;
  size_t counting_, offering_;
  std::vector<int> said_;
  size_t total_ = 0;
  std::vector<slice_task*> offers_;  // the first offered first
};

// Fills in the texts of hits[from, to), the hits of the file `path` in line
// order, by one read of the file; true when the file changed since it was
// indexed (its signature then `sig`).
bool file_texts(const std::string& path, const files_sig& sig, std::vector<query_hit>* hits,
                size_t from, size_t to) {
  thread_local std::vector<int> lines;
  thread_local std::vector<std::string> texts;
  lines.clear();
  bool need = false;
  for (size_t k = from; k < to; ++k) {
    lines.push_back((*hits)[k].line);
    need = need || !(*hits)[k].has_text;
  }
  if (!need) {
    files_sig now;
    return !files_stat(path.c_str(), &now) || now.size != sig.size || now.mtime_ns != sig.mtime_ns;
  }
  bool changed = false;
  read_file_lines(path, lines, &texts, &sig, &changed);
  for (size_t k = from; k < to; ++k) {
    if (!(*hits)[k].has_text)
      (*hits)[k].text = std::move(texts[k - from]);
  }
  return changed;
}

}  // namespace

struct query_index::part {
  sql_db db;
  std::unique_ptr<part_reader> reader;
  std::string db_path;
  std::atomic<bool> damaged = false;  // a record is not what the index writes
  // query_index::names' statements, made when first used.
  // The files of the part met so far, by number; the signatures by path of
  // those whose hits were gathered without their texts, for the texts read
  // after (callees).
  std::unordered_map<int64_t, part_file> files;
  std::unordered_map<std::string, files_sig> sigs;
  // Where the hits go while a question runs, and whether they need texts.
  hit_sink sink;
  bool want_text = true;
  // The question's slices (none without texts: `sigs` is this thread's),
  // and this part's number among them.
  slice_plan* plan = nullptr;
  size_t index = 0;

  // Hands the hits gathered so far (with their texts) to the printer.
  void spill(std::vector<query_hit>* out) { sink.spill(out); }

  const part_file* file(int64_t id) {
    auto it = files.find(id);
    if (it != files.end())
      return &it->second;
    part_file f;
    if (!reader->file_info(id, &f)) {
      damaged = damaged || !db.failed();  // a posting names a file the part lacks
      return nullptr;
    }
    return &files.emplace(id, std::move(f)).first->second;
  }

  // Calls fn(name, entries) for each posting row of `name` (or the names
  // with that prefix) in `table`.
  template <class F>
  bool posts(const char* table, const std::string& name, bool prefix, F fn) {
    std::vector<post_file> entries;
    const bool ok = reader->postings(table, name, prefix,
                                     [&](std::string_view n, int64_t, std::string_view row) {
                                       if (damaged)
                                         return;
                                       if (!codec_post_decode(row, &entries))
                                         damaged = true;
                                       else
                                         fn(n, entries);
                                     });
    damaged = damaged || reader->damaged();
    return ok && !damaged;
  }

  // The files `ids` in path order; false when one is missing.
  bool in_path_order(const std::vector<int64_t>& ids, std::vector<const part_file*>* out) {
    out->clear();
    for (int64_t id : ids) {
      const part_file* f = file(id);
      if (f == nullptr)
        return false;
      out->push_back(f);
    }
    std::sort(out->begin(), out->end(),
              [](const part_file* a, const part_file* b) { return a->path < b->path; });
    return true;
  }

  // Reads the record of each file of `wanted` (by number), in path order,
  // and hands the file, its record and its entry to `each`, which gathers
  // the file's hits; they go to `out`.
  template <class W, class F>
  bool for_files(std::map<int64_t, W>& wanted, std::vector<query_hit>* out, F each) {
    return each_file(wanted, false, out, each);
  }

  // The same where each file's entry is the names whose uses are wanted
  // (sorted here): only their uses are taken from the record.
  template <class F>
  bool for_names(std::map<int64_t, std::vector<std::string>>& wanted, std::vector<query_hit>* out,
                 F each) {
    return each_file(wanted, true, out, each);
  }

  template <class W, class F>
  bool each_file(std::map<int64_t, W>& wanted, bool by_names, std::vector<query_hit>* out, F each) {
    std::vector<const part_file*> fs;
    if (!in_path_order(ids_of(wanted), &fs))
      return false;
    // A question's later files, if any, go on this thread alone.
    slice_plan* const sp = plan;
    plan = nullptr;
    const size_t k = sp == nullptr ? 1 : sp->slices(index, fs.size());
    auto range = [&](part_reader& r, size_t i, hit_sink& to, std::vector<query_hit>* hits) {
      const size_t from = fs.size() * i / k, end = fs.size() * (i + 1) / k;
      return gather(r, std::span(fs).subspan(from, end - from), wanted, by_names, each, to, hits);
    };
    if (k == 1) {
      if (sp != nullptr)
        sp->done_offering(index);
      return range(*reader, 0, sink, out);
    }
    // The first slice on this thread; the others offered, each taken back
    // by this thread unless another has it, whose hits wait in the slice's
    // channel to be passed on in order. A connection's reads see what `db`
    // sees: writers wait for the readers' lock to commit.
    struct slice {
      hit_channel channel;
      slice_task task;
    };
    std::vector<slice> slices(k - 1);
    for (size_t i = 1; i < k; ++i) {
      slice& sl = slices[i - 1];
      sl.task.run = [&, i] {
        hit_sink to;
        to.channel = &sl.channel;
        std::vector<query_hit> hits;
        std::unique_ptr<connection> c = take_connection();
        bool ok = c->reader != nullptr && !c->db.failed() && range(*c->reader, i, to, &hits);
        give_back(std::move(c));
        if (ok)
          to.spill(&hits);
        sl.channel.finish(ok);  // the last touch of `sl`
      };
      sp->offer(&sl.task);
    }
    sp->done_offering(index);
    bool ok = range(*reader, 0, sink, out);
    for (size_t i = 1; i < k; ++i) {
      slice& sl = slices[i - 1];
      if (sp->claim(&sl.task)) {
        ok = ok && range(*reader, i, sink, out);
        continue;
      }
      if (ok)
        spill(out);
      hit_batch b;
      while (sl.channel.pop(&b)) {  // till its thread is done with it
        if (ok && !sink.abandoned && !sink.channel->push(std::move(b)))
          sink.abandoned = true;
      }
      ok = ok && sl.channel.ok();
    }
    // Every slice done, its connection given back.
    for (const auto& c : spare) db.fail_as(c->db);
    spare.clear();
    return ok;
  }

  // A connection to the part for another part's thread, in a read
  // transaction: what `db` reads, it reads, as writers wait for the readers'
  // lock to commit. Kept for the next slice of the question.
  struct connection {
    sql_db db;
    std::unique_ptr<part_reader> reader;
  };
  std::mutex spare_mu;
  std::vector<std::unique_ptr<connection>> spare;

  std::unique_ptr<connection> take_connection() {
    {
      std::lock_guard lock(spare_mu);
      if (!spare.empty()) {
        std::unique_ptr<connection> c = std::move(spare.back());
        spare.pop_back();
        return c;
      }
    }
    auto c = std::make_unique<connection>();
    if (c->db.open(db_path, SQL_READ)) {
      c->reader = std::make_unique<part_reader>(c->db, "main");
      c->db.exec(kReadCache);
      c->db.exec("BEGIN");
    }
    return c;
  }

  void give_back(std::unique_ptr<connection> c) {
    std::lock_guard lock(spare_mu);
    spare.push_back(std::move(c));
  }

  // Gathers the hits of the files `fs` (in path order) through `r`, the
  // reader of this thread, into `out` and on to `to`.
  template <class W, class F>
  bool gather(part_reader& r, std::span<const part_file* const> fs, std::map<int64_t, W>& wanted,
              bool by_names, F& each, hit_sink& to, std::vector<query_hit>* out) {
    std::string data;
    file_record rec;
    std::vector<query_hit> hits;
    for (const part_file* f : fs) {
      W& entry = wanted.find(f->id)->second;
      const std::vector<std::string>* names = nullptr;
      if constexpr (std::is_same_v<W, std::vector<std::string>>) {
        if (by_names) {
          std::sort(entry.begin(), entry.end());
          names = &entry;
        }
      }
      if (!r.record(f->id, &data) ||
          !(names == nullptr ? codec_file_decode(data, &rec)
                             : codec_file_decode_names(data, *names, &rec))) {
        damaged = damaged || !r.db().failed();
        return false;
      }
      each(*f, rec, entry, &hits);
      add_file_hits(*f, &hits, to, out);
    }
    return true;
  }

  // Appends the hits of one file, in line order, with its path and texts,
  // to `out`; a full batch goes on to `to`.
  void add_file_hits(const part_file& f, std::vector<query_hit>* hits, hit_sink& to,
                     std::vector<query_hit>* out) {
    std::sort(hits->begin(), hits->end(), hit_order);
    const size_t from = out->size();
    for (query_hit& h : *hits) {
      h.path = f.path;
      out->push_back(std::move(h));
    }
    hits->clear();
    if (from == out->size())
      return;
    if (!want_text)
      sigs.emplace(f.path, f.sig);
    else if (file_texts(f.path, f.sig, out, from, out->size()))
      to.stale.push_back(f.path);
    if (out->size() >= kBatch)
      to.spill(out);
  }

  // The definitions of `name` (or of the names it begins, with `prefix`)
  // of `kinds` (letters; "": every kind but prototypes), as hits by file.
  bool def_posts(const std::string& name, bool prefix, const std::string& kinds,
                 std::map<int64_t, std::vector<query_hit>>* by_file) {
    return posts("post", name, prefix, [&](std::string_view n, const std::vector<post_file>& es) {
      for (const post_file& e : es) {
        for (const post_def& d : e.defs) {
          if (kinds.empty() ? d.kind == TAG_PROTOTYPE : kinds.find(d.kind) == std::string::npos)
            continue;
          query_hit h;
          h.name = n;
          h.line = d.line;
          h.def_kind = d.kind;
          h.end = d.end;
          h.id = d.id;
          (*by_file)[e.file].push_back(std::move(h));
        }
      }
    });
  }

  // The hits of def_posts with their lines as indexed, from the files'
  // records, in path order.
  bool def_hits(std::map<int64_t, std::vector<query_hit>>& by_file, std::vector<query_hit>* out) {
    return for_files(by_file, out,
                     [&](const part_file&, const file_record& rec, std::vector<query_hit>& found,
                         std::vector<query_hit>* hits) {
                       for (query_hit& h : found) {
                         if (h.id < 0 || static_cast<size_t>(h.id) >= rec.defs.size()) {
                           damaged = true;  // a posting the record does not hold
                           return;
                         }
                         h.text = rec.defs[h.id].image;
                         h.has_text = true;
                         hits->push_back(std::move(h));
                       }
                     });
  }

  // The same for the one file `path`, when this part holds it.
  template <class F>
  bool for_file(const std::string& path, std::vector<query_hit>* out, F each) {
    int64_t id;
    if (!reader->file_of(path, &id))
      return !db.failed();
    std::map<int64_t, int> wanted{{id, 0}};
    return for_files(wanted, out,
                     [&](const part_file&, const file_record& rec, int,
                         std::vector<query_hit>* hits) { each(rec, hits); });
  }

  // Fills in the texts of `hits` of many files (in path and line order),
  // their signatures in `sigs`, and notes the files that changed since they
  // were indexed.
  void read_texts(std::vector<query_hit>* hits) {
    for (size_t i = 0; i < hits->size();) {
      size_t j = i;
      while (j < hits->size() && (*hits)[j].path == (*hits)[i].path) ++j;
      auto sig = sigs.find((*hits)[i].path);
      if (sig != sigs.end() && file_texts((*hits)[i].path, sig->second, hits, i, j))
        sink.stale.push_back((*hits)[i].path);
      i = j;
    }
  }
};

namespace {

// Files already said to have changed since they were indexed.
std::unordered_set<std::string> told_stale;

}  // namespace

namespace {

bool is_body(char kind, unsigned flags) {
  return kind == TAG_FUNCTION || (kind == TAG_MACRO && (flags & TAG_PARAMS));
}

}  // namespace

query_index::query_index() = default;
query_index::~query_index() = default;

bool query_index::failed() {
  for (auto& p : parts_) {
    if (p->db.failed()) {
      if (p->db.damaged())
        report_error("the index is damaged (%s); run vex index.", p->db.what().c_str());
      else
        report_error("cannot read the index: %s.", p->db.what().c_str());
      return false;
    }
  }
  report_error("the index is damaged (a record is not as written); run vex index.");
  return false;
}

bool query_index::open() {
  dir_ = store_current_dir();
  if (dir_.empty()) {
    report_error("no index here; run vex index.");
    return false;
  }
  {
    sql_db db;
    db.open(store_meta_path(dir_), SQL_READ);
    const bool read = !db.failed() && store_meta_read(db, &meta_);
    if (!read && !db.failed() && store_meta_other_format(meta_)) {
      report_error("the index was made by another version of vex; run vex index.");
      return false;
    }
    if (!read) {
      report_error("the index is damaged (%s); run vex index.",
                   db.failed() ? db.what().c_str() : "its settings cannot be read");
      return false;
    }
  }
  for (size_t k = 0; k < meta_.bounds.size(); ++k) {
    auto p = std::make_unique<part>();
    const std::string path = store_part_path(dir_, static_cast<int>(k));
    if (access(path.c_str(), R_OK) != 0 || !p->db.open(path, SQL_READ)) {
      report_error("the index is damaged ('%s': %s); run vex index.", path.c_str(),
                   p->db.failed() ? p->db.what().c_str() : std::strerror(errno));
      return false;
    }
    p->reader = std::make_unique<part_reader>(p->db, "main");
    p->db_path = path;
    p->db.exec(kReadCache);
    parts_.push_back(std::move(p));
    if (parts_.back()->db.failed())
      return failed();
  }
  return true;
}

bool query_index::each_part(const part_job& job, const query_fn& fn) {
  // Every part runs on a thread of its own; this thread prints the parts in
  // order, each as its batches come.
  std::vector<hit_channel> channels(parts_.size());
  slice_plan plan(parts_.size());
  auto run = [&](size_t k) {
    part& p = *parts_[k];
    p.sink.channel = &channels[k];
    p.sink.abandoned = false;
    p.want_text = want_text_;
    p.plan = want_text_ ? &plan : nullptr;  // without texts `sigs` is kept: this thread's
    p.index = k;
    // One read transaction for the whole job: outside one SQLite takes and
    // drops its lock and looks for a hot journal at every statement, a few
    // system calls for each file read. A caller's own (begin_read) serves.
    const bool own = sqlite3_get_autocommit(p.db.handle()) != 0;
    if (own)
      p.db.exec("BEGIN");
    std::vector<query_hit> out;
    bool ok = job(p, &out) && !p.damaged && !p.db.failed();
    plan.done_offering(k);  // before a wait for the printer: it may have had no files
    if (ok)
      p.spill(&out);
    if (own)
      ok = p.db.exec("COMMIT") && ok;
    channels[k].finish(ok);
    // Then the slices other parts offer, this part's hits being all given.
    while (slice_task* t = plan.next()) t->run();
  };
  std::vector<std::thread> threads;
  for (size_t k = 0; k < parts_.size(); ++k) threads.emplace_back(run, k);
  bool ok = true;
  for (size_t k = 0; k < parts_.size() && ok; ++k) {
    hit_batch b;
    while (channels[k].pop(&b)) {
      for (const std::string& path : b.stale) {
        if (told_stale.insert(path).second)
          warning(
              "'%s' has changed since it was indexed; its lines may have moved (run vex update)",
              files_escaped(path).c_str());
      }
      for (const query_hit& h : b.hits) fn(h);
    }
    ok = channels[k].ok();
  }
  for (hit_channel& c : channels) c.abandon();
  for (std::thread& t : threads) t.join();
  return ok || failed();
}

bool query_index::defined(const std::string& name) {
  bool yes = false;
  for (auto& p : parts_) {
    if (!p->posts("post", name, false, [&](std::string_view, const std::vector<post_file>& es) {
          for (const post_file& e : es) {
            for (const post_def& d : e.defs) yes = yes || d.kind != TAG_PROTOTYPE;
          }
        }))
      return false;
    if (yes)
      return true;
  }
  return false;
}

bool query_index::defs(const std::string& name, bool prefix, const std::string& kinds,
                       const query_fn& fn) {
  return each_part(
      [&](part& p, std::vector<query_hit>* out) {
        std::map<int64_t, std::vector<query_hit>> by_file;
        return p.def_posts(name, prefix, kinds, &by_file) && p.def_hits(by_file, out);
      },
      fn);
}

namespace {

// The uses in one file of the names `wanted` (sorted), as hits: references
// when `refs` and symbols when `syms`, a use of a defined name or a call
// being a reference.
template <class Defined>
void file_uses(const file_record& rec, const std::vector<std::string>& wanted, bool refs, bool syms,
               Defined is_defined, std::vector<query_hit>* hits) {
  for (const file_name& u : rec.names) {
    if (!std::binary_search(wanted.begin(), wanted.end(), u.name))
      continue;
    const bool def = is_defined(u.name);
    for (const file_use& x : rec.uses_of(u)) {
      const bool is_ref = def || x.call;
      if (is_ref ? refs : syms)
        hits->push_back(use_hit(rec, u.name, x, is_ref));
    }
  }
}

}  // namespace

bool query_index::uses(const std::string& name, bool prefix, bool refs, bool syms,
                       const query_fn& fn) {
  // Which of the names are defined somewhere: every use of one is a
  // reference; of the others only the calls are.
  std::unordered_set<std::string> defined_set;
  if (prefix) {
    for (auto& p : parts_) {
      if (!p->posts("post", name, true, [&](std::string_view n, const std::vector<post_file>& es) {
            for (const post_file& e : es) {
              for (const post_def& d : e.defs) {
                if (d.kind != TAG_PROTOTYPE)
                  defined_set.emplace(n);
              }
            }
          }))
        return failed();
    }
  } else if (defined(name)) {
    defined_set.insert(name);
  } else if (std::any_of(parts_.begin(), parts_.end(),
                         [](auto& p) { return p->damaged || p->db.failed(); })) {
    return failed();
  }
  auto is_defined = [&](std::string_view n) { return defined_set.count(std::string(n)) != 0; };
  return each_part(
      [&](part& p, std::vector<query_hit>* out) {
        // The files of the part to read, and the names wanted in each.
        std::map<int64_t, std::vector<std::string>> wanted;
        const bool ok = p.posts("post", name, prefix,
                                [&](std::string_view n, const std::vector<post_file>& es) {
                                  const bool def = is_defined(n);
                                  for (const post_file& e : es) {
                                    if (e.used && ((refs && (def || e.called)) || (syms && !def)))
                                      wanted[e.file].emplace_back(n);
                                  }
                                });
        return ok &&
               p.for_names(wanted, out,
                           [&](const part_file&, const file_record& rec,
                               const std::vector<std::string>& ns, std::vector<query_hit>* hits) {
                             file_uses(rec, ns, refs, syms, is_defined, hits);
                           });
      },
      fn);
}

bool query_index::refs_of(const std::vector<std::string>& names, const query_fn& fn) {
  std::unordered_set<std::string> defined_set;
  for (const std::string& n : names) {
    if (defined(n))
      defined_set.insert(n);
  }
  if (std::any_of(parts_.begin(), parts_.end(),
                  [](auto& p) { return p->damaged || p->db.failed(); }))
    return failed();
  auto is_defined = [&](std::string_view n) { return defined_set.count(std::string(n)) != 0; };
  return each_part(
      [&](part& p, std::vector<query_hit>* out) {
        std::map<int64_t, std::vector<std::string>> wanted;
        for (const std::string& n : names) {
          const bool def = is_defined(n);
          if (!p.posts("post", n, false, [&](std::string_view, const std::vector<post_file>& es) {
                for (const post_file& e : es) {
                  if (e.used && (def || e.called))
                    wanted[e.file].push_back(n);
                }
              }))
            return false;
        }
        return p.for_names(wanted, out,
                           [&](const part_file&, const file_record& rec,
                               const std::vector<std::string>& ns, std::vector<query_hit>* hits) {
                             file_uses(rec, ns, true, false, is_defined, hits);
                           });
      },
      fn);
}

bool query_index::callees(const std::vector<std::string>& names, const query_fn& fn) {
  // The uses in the bodies, gathered first without their texts: whether a
  // name used (not called) is a reference is known only once every part has
  // been asked whether it defines it.
  const bool texts = want_text_;
  want_text_ = false;
  std::vector<query_hit> found;
  const bool ok = each_part(
      [&](part& p, std::vector<query_hit>* out) {
        std::map<int64_t, std::vector<int>> bodies;  // file -> definitions with a body
        for (const std::string& n : names) {
          if (!p.posts("post", n, false, [&](std::string_view, const std::vector<post_file>& es) {
                for (const post_file& e : es) {
                  for (const post_def& d : e.defs) {
                    if (is_body(d.kind, d.flags))
                      bodies[e.file].push_back(d.id);
                  }
                }
              }))
            return false;
        }
        return p.for_files(bodies, out,
                           [&](const part_file&, const file_record& rec, const std::vector<int>& ds,
                               std::vector<query_hit>* hits) {
                             for (const file_name& u : rec.names) {
                               for (const file_use& x : rec.uses_of(u)) {
                                 if (std::find(ds.begin(), ds.end(), x.scope) != ds.end())
                                   hits->push_back(use_hit(rec, u.name, x, true));
                               }
                             }
                           });
      },
      [&](const query_hit& h) { found.push_back(h); });
  want_text_ = texts;
  if (!ok)
    return false;
  std::unordered_map<std::string, bool> known;  // a name used, not called: defined?
  std::vector<query_hit> kept;
  for (query_hit& h : found) {
    if (!h.call) {
      auto it = known.find(h.name);
      if (it == known.end())
        it = known.emplace(h.name, defined(h.name)).first;
      if (!it->second)
        continue;  // a symbol, not a reference
    }
    kept.push_back(std::move(h));
  }
  if (std::any_of(parts_.begin(), parts_.end(),
                  [](auto& p) { return p->damaged || p->db.failed(); }))
    return failed();
  if (want_text_) {
    // The texts, read once per file.
    part& p = *parts_[0];
    for (const auto& q : parts_) {
      for (const auto& [path, sig] : q->sigs) p.sigs.emplace(path, sig);
    }
    p.read_texts(&kept);
    for (const std::string& path : p.sink.stale) {
      if (told_stale.insert(path).second)
        warning("'%s' has changed since it was indexed; its lines may have moved (run vex update)",
                files_escaped(path).c_str());
    }
    p.sink.stale.clear();
  }
  for (const query_hit& h : kept) fn(h);
  return true;
}

namespace {

query_hit include_hit(const file_include& inc) {
  query_hit h;
  h.name = inc.path;
  h.line = inc.line;
  h.include = true;
  return h;
}

}  // namespace

bool query_index::includes(const std::string& path, const query_fn& fn) {
  const int k = store_part_of(meta_, path);
  return each_part(
      [&](part& p, std::vector<query_hit>* out) {
        return &p != parts_[k].get() ||
               p.for_file(path, out, [&](const file_record& rec, std::vector<query_hit>* hits) {
                 for (const file_include& inc : rec.includes) hits->push_back(include_hit(inc));
               });
      },
      fn);
}

bool query_index::included_by(const std::string& path, const query_fn& fn) {
  const std::string key(codec_include_key(path));
  return each_part(
      [&](part& p, std::vector<query_hit>* out) {
        std::map<int64_t, int> ids;
        if (!p.posts("incl", key, false, [&](std::string_view, const std::vector<post_file>& es) {
              for (const post_file& e : es) ids.emplace(e.file, 0);
            }))
          return false;
        return p.for_files(
            ids, out,
            [&](const part_file& f, const file_record& rec, int, std::vector<query_hit>* hits) {
              for (const file_include& inc : rec.includes) {
                if (include_names(f.path, inc.path, path))
                  hits->push_back(include_hit(inc));
              }
            });
      },
      fn);
}

bool query_index::file_defs(const std::string& path, const query_fn& fn) {
  const int k = store_part_of(meta_, path);
  return each_part(
      [&](part& p, std::vector<query_hit>* out) {
        return &p != parts_[k].get() ||
               p.for_file(path, out, [&](const file_record& rec, std::vector<query_hit>* hits) {
                 for (size_t i = 0; i < rec.defs.size(); ++i) {
                   const file_def& d = rec.defs[i];
                   query_hit h;
                   h.name = d.name;
                   h.line = d.line;
                   h.def_kind = d.kind;
                   h.end = d.end;
                   h.id = static_cast<int>(i);
                   h.text = d.image;
                   h.has_text = true;
                   if (d.scope >= 0)
                     h.scope = rec.defs[d.scope].name;
                   hits->push_back(std::move(h));
                 }
               });
      },
      fn);
}

bool query_index::defined_names(const std::string& prefix,
                                const std::function<bool(const std::string&, char)>& fn) {
  std::map<std::string, char> names;
  for (auto& p : parts_) {
    if (!p->posts("post", prefix, true, [&](std::string_view n, const std::vector<post_file>& es) {
          for (const post_file& e : es) {
            for (const post_def& d : e.defs) {
              if (d.kind != TAG_PROTOTYPE)
                names.emplace(std::string(n), d.kind);
            }
          }
        }))
      return failed();
  }
  for (const auto& [n, kind] : names) {
    if (!fn(n, kind))
      break;
  }
  return true;
}

bool query_index::names(const std::string& prefix,
                        const std::function<bool(std::string_view)>& fn) {
  for (auto& p : parts_) {
    std::string last;
    bool any = false;
    const bool ok = p->reader->entries("post", prefix, true,
                                       [&](std::string_view n, int64_t, std::string_view) {
                                         if (any && n == last)
                                           return true;
                                         any = true;
                                         last.assign(n);
                                         return fn(n);
                                       });
    if (!ok) {
      p->damaged = p->damaged || p->reader->damaged();
      return failed();
    }
  }
  return true;
}

bool query_index::defs_of(const std::vector<std::string>& names, const std::string& kinds,
                          const query_fn& fn) {
  return each_part(
      [&](part& p, std::vector<query_hit>* out) {
        std::map<int64_t, std::vector<query_hit>> by_file;
        for (const std::string& name : names) {
          if (!p.def_posts(name, false, kinds, &by_file))
            return false;
        }
        return p.def_hits(by_file, out);
      },
      fn);
}

bool query_index::defined_kind(const std::string& name, char* kind) {
  *kind = 0;
  for (auto& p : parts_) {
    if (!p->posts("post", name, false, [&](std::string_view, const std::vector<post_file>& es) {
          for (const post_file& e : es) {
            for (const post_def& d : e.defs) {
              if (*kind == 0 && d.kind != TAG_PROTOTYPE)
                *kind = d.kind;
            }
          }
        }))
      return failed();
    if (*kind != 0)
      return true;
  }
  return true;
}

void query_index::begin_read() {
  for (auto& p : parts_) p->db.exec("BEGIN");
}

void query_index::end_read() {
  for (auto& p : parts_) p->db.exec("COMMIT");
}
