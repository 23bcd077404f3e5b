#include "common/dbcheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The library's page layout (Berkeley DB 5.3, btree version 9, this host's
// byte order). Every page starts with a 26-byte header.
constexpr uint32_t kBtreeMagic = 0x053162;
constexpr size_t kHeader = 26;
constexpr size_t kMetaSize = 512;
constexpr size_t kMetaRoot = 88;  // the root page number in the meta page

enum : uint8_t {
  P_INVALID = 0,  // free or never used
  P_IBTREE = 3,
  P_IRECNO = 4,  // internal page of an off-page duplicate set
  P_LBTREE = 5,
  P_LRECNO = 6,  // leaf page of an off-page duplicate set
  P_OVERFLOW = 7,
  P_LDUP = 12,
};
enum : uint8_t { B_KEYDATA = 1, B_DUPLICATE = 2, B_OVERFLOW = 3 };

constexpr uint16_t bit(uint8_t type) { return static_cast<uint16_t>(1u << type); }
constexpr uint16_t kBtreeChildren = bit(P_IBTREE) | bit(P_LBTREE) | bit(P_LDUP);
constexpr uint16_t kDupChildren = bit(P_IRECNO) | bit(P_LRECNO);
constexpr uint16_t kDupRoots = bit(P_IRECNO) | bit(P_LRECNO) | bit(P_LDUP);
constexpr uint16_t kRoots = bit(P_IBTREE) | bit(P_LBTREE);

uint16_t u16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
uint32_t u32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// An item's room on its page: the library rounds it up to 4 bytes, and
// moves that many when it deletes the item.
size_t aligned(size_t n) { return (n + 3) & ~size_t{3}; }

bool is_leaf(uint8_t t) { return t == P_LBTREE || t == P_LRECNO || t == P_LDUP; }

// One page: what it showed when read, and what the pages read before it
// expect of it (0: nothing).
struct page_state {
  uint32_t next = 0;       // leaves and overflow pages: the next of their chain
  uint32_t want_left = 0;  // overflow pages: bytes of the item from here on
  uint16_t ov_len = 0;     // overflow pages: bytes of data held
  uint16_t want_types = 0;
  uint8_t type = P_INVALID;
  uint8_t level = 0;
  uint8_t want_level = 0;
  bool checked = false;
};

}  // namespace

// The states of the pages met so far, by page number: read, or asked for by
// a page read. A table of its own rather than one slot per page of the file:
// the children of an internal page are spread over the whole file, and a
// dense array would touch a new page of memory for nearly every one of them.
class page_table {
 public:
  // Makes room for `more` new pages: references returned by at() stay valid
  // until that many have been made.
  void reserve(size_t more) {
    while (keys_.empty() || (used_ + more) * 2 > keys_.size()) grow();
  }
  // The state of page `p` (1 or more), made zero when it is new.
  page_state& at(uint32_t p) {
    reserve(1);
    size_t i = slot(p);
    if (keys_[i] == 0) {
      keys_[i] = p;
      ++used_;
    }
    return states_[i];
  }
  // The state of page `p`, or null when it was never met.
  const page_state* find(uint32_t p) const {
    if (keys_.empty())
      return nullptr;
    size_t i = slot(p);
    return keys_[i] == p ? &states_[i] : nullptr;
  }

 private:
  size_t slot(uint32_t p) const {
    const size_t mask = keys_.size() - 1;
    size_t i = (p * size_t{0x9E3779B1}) & mask;
    while (keys_[i] != 0 && keys_[i] != p) i = (i + 1) & mask;
    return i;
  }
  void grow() {
    std::vector<uint32_t> keys(keys_.empty() ? 1024 : keys_.size() * 2, 0);
    std::vector<page_state> states(keys.size());
    keys.swap(keys_);
    states.swap(states_);
    for (size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == 0)
        continue;
      size_t j = slot(keys[i]);
      keys_[j] = keys[i];
      states_[j] = states[i];
    }
  }

  std::vector<uint32_t> keys_;  // 0: an empty slot (page 0 is the meta page)
  std::vector<page_state> states_;
  size_t used_ = 0;
};

struct dbcheck_file {
  uint32_t page_size = 0;
  uint32_t npages = 0;
  page_table pages;
  bool damaged = false;
};

namespace {

bool fits(const page_state& s) {
  return (s.want_types == 0 || (s.want_types & bit(s.type)) != 0) &&
         (s.want_level == 0 || s.want_level == s.level);
}

// Adds what page `p` must be (types, level, bytes of an overflow item still to
// come) to what is already asked of it, and verifies it when the page was
// read. An overflow item's bytes are followed down its chain as far as it was
// read: each page holds at least one byte, so the walk ends.
bool expect(dbcheck_file& f, uint32_t p, uint16_t types, uint8_t level, uint32_t left) {
  for (;;) {
    if (p == 0 || p >= f.npages)
      return false;
    page_state& s = f.pages.at(p);
    if (types != 0) {
      uint16_t both = s.want_types == 0 ? types : (s.want_types & types);
      if (both == 0)
        return false;
      s.want_types = both;
    }
    if (level != 0) {
      if (s.want_level != 0 && s.want_level != level)
        return false;
      s.want_level = level;
    }
    if (left != 0) {
      if (s.want_left != 0 && s.want_left != left)
        return false;
      s.want_left = left;
    }
    if (!s.checked)
      return true;  // verified when it is read
    if (!fits(s))
      return false;
    if (s.want_left == 0)
      return true;
    if (s.ov_len >= s.want_left)
      return s.next == 0;  // the chain ends with the item
    left = s.want_left - s.ov_len;
    p = s.next;
    types = bit(P_OVERFLOW);
    level = 0;
  }
}

bool child(dbcheck_file& f, uint32_t from, uint32_t to, uint16_t types) {
  const uint8_t level = f.pages.at(from).level;
  return to != from && expect(f, to, types, static_cast<uint8_t>(level - 1), 0);
}

bool overflow(dbcheck_file& f, uint32_t to, uint32_t tlen) {
  return tlen != 0 && expect(f, to, bit(P_OVERFLOW), 0, tlen);
}

// The items of an internal or leaf page, each inside the page and, where it
// leads to another page, asking that page to play its part.
bool check_items(dbcheck_file& f, uint32_t pgno, const uint8_t* p, size_t entries) {
  const size_t ps = f.page_size;
  const uint8_t type = f.pages.at(pgno).type;
  const uint16_t hf = u16(p + 22);
  for (size_t i = 0; i < entries; ++i) {
    size_t off = u16(p + kHeader + 2 * i);
    // Items lie between the free-space mark and the end of the page; the
    // library moves the bytes between them when it deletes one.
    if (off < hf || off + 3 > ps)
      return false;
    const uint8_t* it = p + off;
    if (type == P_IRECNO) {
      if (off + 8 > ps || !child(f, pgno, u32(it), kDupChildren))
        return false;
      continue;
    }
    uint8_t itype = it[2] & 0x7f;
    if (type == P_IBTREE) {
      // len, type, unused, child, nrecs, then the key (or an overflow ref).
      if (off + aligned(12 + u16(it)) > ps || !child(f, pgno, u32(it + 4), kBtreeChildren))
        return false;
      if (itype == B_OVERFLOW) {
        if (u16(it) < 12 || !overflow(f, u32(it + 12 + 4), u32(it + 12 + 8)))
          return false;
      } else if (itype != B_KEYDATA) {
        return false;
      }
      continue;
    }
    if (itype == B_KEYDATA) {
      if (off + aligned(3 + u16(it)) > ps)
        return false;
    } else if (itype == B_OVERFLOW) {
      if (off + 12 > ps || !overflow(f, u32(it + 4), u32(it + 8)))
        return false;
    } else if (itype == B_DUPLICATE && type == P_LBTREE) {
      if (off + 12 > ps || !expect(f, u32(it + 4), kDupRoots, 0, 0))
        return false;
    } else {
      return false;
    }
  }
  return true;
}

// One page as read: its own sanity, what it asks of the pages it leads to,
// and whether it is what the pages before it asked for.
bool check_page(dbcheck_file& f, uint32_t pgno, const uint8_t* p) {
  const size_t ps = f.page_size;
  const uint32_t npages = f.npages;
  const uint16_t entries = u16(p + 20), hf = u16(p + 22);
  // Every page this one leads to, and the next of the chain, may be new.
  f.pages.reserve(entries + 2u);
  page_state& s = f.pages.at(pgno);
  s.checked = true;
  s.type = p[25];
  s.level = p[24];
  if (s.type == P_INVALID)
    return fits(s);  // free: never visited through the tree
  if (u32(p + 8) != pgno)
    return false;
  // Leaves and overflow pages are chained; an internal page keeps a record
  // count where the others keep their previous page (not checked here).
  uint32_t prev = u32(p + 12), next = u32(p + 16);
  bool chained = is_leaf(s.type) || s.type == P_OVERFLOW;
  if (chained && (prev >= npages || next >= npages))
    return false;
  s.next = chained ? next : 0;
  if (s.type == P_OVERFLOW) {
    s.ov_len = hf;
    return hf >= 1 && hf <= ps - kHeader && expect(f, pgno, 0, 0, 0);
  }
  if (s.type != P_IBTREE && s.type != P_IRECNO && !is_leaf(s.type))
    return false;
  if (is_leaf(s.type) ? s.level != 1 : s.level < 2)
    return false;
  size_t items_start = kHeader + 2 * static_cast<size_t>(entries);
  if (items_start > ps || hf < items_start || hf > ps)
    return false;
  if (!fits(s) || !check_items(f, pgno, p, entries))
    return false;
  return !chained || next == 0 || expect(f, next, bit(s.type), 1, 0);
}

bool read_at(int fd, uint8_t* buf, size_t n, off_t at) {
  while (n > 0) {
    ssize_t r = pread(fd, buf, n, at);
    if (r <= 0)
      return false;
    buf += r;
    n -= static_cast<size_t>(r);
    at += r;
  }
  return true;
}

// Leaf chains end: following them never comes back (0 unseen, 1 on the
// current walk, 2 known to end). Needs every page checked.
bool chains_end(const dbcheck_file& f) {
  std::vector<uint8_t> state(f.npages, 0);
  auto next_of = [&f](uint32_t p) { return f.pages.find(p)->next; };
  for (uint32_t start = 1; start < f.npages; ++start) {
    if (!is_leaf(f.pages.find(start)->type) || state[start] != 0)
      continue;
    uint32_t p = start;
    while (p != 0 && state[p] == 0) {
      state[p] = 1;
      p = next_of(p);
    }
    if (p != 0 && state[p] == 1)
      return false;  // came round to this walk
    for (uint32_t q = start; q != 0 && state[q] == 1; q = next_of(q)) state[q] = 2;
  }
  return true;
}

}  // namespace

dbcheck_file* dbcheck_open(int fd, bool* damaged) {
  struct stat st;
  uint8_t meta[kMetaSize];
  *damaged = true;
  if (fstat(fd, &st) != 0)
    return nullptr;
  if (st.st_size < static_cast<off_t>(sizeof meta)) {
    // Too short for a meta page: damaged only when it begins like one.
    *damaged = st.st_size >= 16 && (!read_at(fd, meta, 16, 0) || u32(meta + 12) == kBtreeMagic);
    return nullptr;
  }
  if (!read_at(fd, meta, sizeof meta, 0))
    return nullptr;
  if (u32(meta + 12) != kBtreeMagic || meta[25] != 9) {
    *damaged = false;  // not ours to judge
    return nullptr;
  }
  uint32_t ps = u32(meta + 20);
  if (ps < kMetaSize || ps > 65536 || (ps & (ps - 1)) != 0 || st.st_size % ps != 0)
    return nullptr;
  uint64_t npages = static_cast<uint64_t>(st.st_size) / ps;
  if (npages > UINT32_MAX || u32(meta + 28) >= npages || u32(meta + 32) >= npages)
    return nullptr;
  auto* f = new dbcheck_file;
  f->page_size = ps;
  f->npages = static_cast<uint32_t>(npages);
  if (!expect(*f, u32(meta + kMetaRoot), kRoots, 0, 0)) {
    delete f;
    return nullptr;
  }
  *damaged = false;
  return f;
}

bool dbcheck_read(dbcheck_file* f, off_t at, const void* buf, size_t len) {
  if (f->damaged)
    return false;
  const uint64_t ps = f->page_size;
  const auto* bytes = static_cast<const uint8_t*>(buf);
  // Whole pages only: the meta page was checked on open, and a part of a page
  // is never taken for a page (the library reads pages whole).
  uint64_t first = (static_cast<uint64_t>(at) + ps - 1) / ps;
  uint64_t end = (static_cast<uint64_t>(at) + len) / ps;
  for (uint64_t pg = std::max<uint64_t>(first, 1); pg < end; ++pg) {
    if (pg >= f->npages) {
      f->damaged = true;  // the file was checked at this size
      return false;
    }
    const page_state* known = f->pages.find(static_cast<uint32_t>(pg));
    if (known != nullptr && known->checked)
      continue;
    if (!check_page(*f, static_cast<uint32_t>(pg), bytes + (pg * ps - static_cast<uint64_t>(at)))) {
      f->damaged = true;
      return false;
    }
  }
  return true;
}

bool dbcheck_damaged(const dbcheck_file* f) { return f->damaged; }

void dbcheck_close(dbcheck_file* f) { delete f; }

bool dbcheck_btree(int fd) {
  bool damaged = false;
  dbcheck_file* f = dbcheck_open(fd, &damaged);
  if (f == nullptr)
    return !damaged;
  // Read in large blocks: the check costs one pass over the file.
  const size_t ps = f->page_size;
  const uint64_t npages = f->npages;
  const size_t per_block = std::max<size_t>(1, (size_t{1} << 20) / ps);
  std::vector<uint8_t> buf(per_block * ps);
  bool ok = true;
  for (uint64_t first = 1; ok && first < npages; first += per_block) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(per_block, npages - first));
    off_t at = static_cast<off_t>(first * ps);
    ok = read_at(fd, buf.data(), n * ps, at) && dbcheck_read(f, at, buf.data(), n * ps);
  }
  ok = ok && chains_end(*f);
  dbcheck_close(f);
  return ok;
}
