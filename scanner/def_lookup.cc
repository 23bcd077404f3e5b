#include "scanner/def_lookup.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/dbop.h"
#include "common/message.h"
#include "common/path.h"

namespace {

// The definitions handle: opened by the first lookup, then kept (never closed)
// for the rest of the run, which only reads it. It takes no lock: a writer
// that replaces VDEFS meanwhile neither waits for this run nor changes the
// file it reads (dbop.h), and the pages it reads are checked as they come.
dbop_handle* defs = nullptr;

// The answer for every name asked so far. The database does not change during
// the run, and parsers ask the same names over and over, so each distinct name
// costs one btree probe. The parsers ask once or more per word of a file, so
// the cache is an open-addressing table of its own: a name is hashed once,
// mostly settled by one slot whose stored hash differs or whose text matches,
// and the names' bytes live one after another in one growing arena -- no
// allocation per name, none per question.
class answer_cache {
 public:
  // The slot for `name` (`len` bytes, hash `h`): the one holding it, or the
  // empty one where it belongs.
  struct slot {
    uint64_t hash = 0;
    uint32_t offset = 0;  // of the name's bytes in the arena
    uint32_t len = 0;
    int8_t found = -1;  // -1 empty, else the answer
  };

  static uint64_t hash_of(const char* name, size_t* len) {
    // FNV-1a over the bytes, with a final mix so that the low bits, which
    // pick the slot, depend on every byte.
    uint64_t h = 0xcbf29ce484222325u;
    const char* p = name;
    for (; *p != '\0'; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 0x100000001b3u;
    *len = static_cast<size_t>(p - name);
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9u;
    return h ^ (h >> 32);
  }

  slot& find(const char* name, size_t len, uint64_t h) {
    if (slots_.empty())
      slots_.resize(kInitial);
    const size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      slot& s = slots_[i];
      if (s.found < 0)
        return s;
      if (s.hash == h && s.len == len && std::memcmp(arena_.data() + s.offset, name, len) == 0)
        return s;
    }
  }

  void insert(slot& where, const char* name, size_t len, uint64_t h, bool found) {
    // Offsets are 32 bits: past 4 GiB of names the answers are no longer kept.
    if (arena_.size() + len > UINT32_MAX)
      return;
    where.hash = h;
    where.offset = static_cast<uint32_t>(arena_.size());
    where.len = static_cast<uint32_t>(len);
    where.found = found ? 1 : 0;
    arena_.append(name, len);
    // At most half full, so that a miss ends at an empty slot soon.
    if (++used_ * 2 > slots_.size())
      grow();
  }

 private:
  static constexpr size_t kInitial = 4096;  // a power of two

  void grow() {
    std::vector<slot> old(slots_.size() * 2);
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const slot& s : old) {
      if (s.found < 0)
        continue;
      size_t i = s.hash & mask;
      while (slots_[i].found >= 0) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }

  std::vector<slot> slots_;
  std::string arena_;
  size_t used_ = 0;
};
answer_cache* answers = nullptr;

void open_defs() {
  const char* dir = std::getenv("VDEFSDBPATH");
  if (dir == nullptr)
    dir = ".";
  // path_join's result lives in its static buffer; keep our own copy.
  std::string path = path_join(dir, "VDEFS", nullptr);
  defs = dbop_open(path.c_str(), DBOP_READ, 0, 0);
  if (defs == nullptr)
    fatal("'%s' not found.", path.c_str());
  answers = new answer_cache;
}

}  // namespace

def_lookup_fn def_lookup_hook = def_lookup_vdefs;

int def_lookup(const char* name) { return def_lookup_hook(name); }

int def_lookup_vdefs(const char* name) {
  if (defs == nullptr)
    open_defs();
  size_t len = 0;
  const uint64_t h = answer_cache::hash_of(name, &len);
  answer_cache::slot& s = answers->find(name, len, h);
  if (s.found >= 0)
    return s.found;
  const bool found = dbop_get(defs, name) != nullptr;
  answers->insert(s, name, len, h, found);
  return found ? 1 : 0;
}

void def_lookup_reset() {
  if (defs != nullptr)
    dbop_close(defs);
  defs = nullptr;
  delete answers;
  answers = nullptr;
}
