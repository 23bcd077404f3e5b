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

struct page_info {
  uint8_t type = P_INVALID;
  uint8_t level = 0;
  uint32_t next = 0;
  uint32_t ov_len = 0;  // overflow pages: bytes of data held
};

// A reference found on a page, checked once every page is known.
struct ref {
  uint32_t from, to;
  uint8_t kind;   // B_OVERFLOW, B_DUPLICATE, or 0 for a child of an internal page
  uint32_t tlen;  // overflow: the item's whole length
};

bool is_leaf(uint8_t t) { return t == P_LBTREE || t == P_LRECNO || t == P_LDUP; }

class checker {
 public:
  checker(uint32_t npages, uint32_t pagesize) : pages_(npages), ps_(pagesize) {}

  // One page's own sanity; records what the cross checks need.
  bool page(uint32_t pgno, const uint8_t* p) {
    uint8_t type = p[25];
    if (type == P_INVALID)
      return true;  // never visited through the tree
    if (u32(p + 8) != pgno)
      return false;
    // Leaves and overflow pages are chained; an internal page keeps a record
    // count where the others keep their previous page (not checked here).
    uint32_t prev = u32(p + 12), next = u32(p + 16);
    bool chained = is_leaf(type) || type == P_OVERFLOW;
    if (chained && (prev >= pages_.size() || next >= pages_.size()))
      return false;
    uint16_t entries = u16(p + 20), hf = u16(p + 22);
    page_info& info = pages_[pgno];
    info.type = type;
    info.level = p[24];
    info.next = chained ? next : 0;
    if (type == P_OVERFLOW) {
      info.ov_len = hf;
      return hf <= ps_ - kHeader;
    }
    if (type != P_IBTREE && type != P_IRECNO && !is_leaf(type))
      return false;
    if (is_leaf(type) ? info.level != 1 : info.level < 2)
      return false;
    size_t items_start = kHeader + 2 * static_cast<size_t>(entries);
    if (items_start > ps_ || hf < items_start || hf > ps_)
      return false;
    for (size_t i = 0; i < entries; ++i) {
      size_t off = u16(p + kHeader + 2 * i);
      // Items lie between the free-space mark and the end of the page; the
      // library moves the bytes between them when it deletes one.
      if (off < hf || off + 3 > ps_)
        return false;
      const uint8_t* it = p + off;
      if (type == P_IRECNO) {
        if (off + 8 > ps_ || !child(pgno, u32(it)))
          return false;
        continue;
      }
      uint8_t itype = it[2] & 0x7f;
      if (type == P_IBTREE) {
        // len, type, unused, child, nrecs, then the key (or an overflow ref).
        if (off + aligned(12 + u16(it)) > ps_ || !child(pgno, u32(it + 4)))
          return false;
        if (itype == B_OVERFLOW) {
          if (u16(it) < 12 || !overflow(pgno, u32(it + 12 + 4), u32(it + 12 + 8)))
            return false;
        } else if (itype != B_KEYDATA) {
          return false;
        }
        continue;
      }
      if (itype == B_KEYDATA) {
        if (off + aligned(3 + u16(it)) > ps_)
          return false;
      } else if (itype == B_OVERFLOW) {
        if (off + 12 > ps_ || !overflow(pgno, u32(it + 4), u32(it + 8)))
          return false;
      } else if (itype == B_DUPLICATE && type == P_LBTREE) {
        if (off + 12 > ps_ || u32(it + 4) >= pages_.size())
          return false;
        refs_.push_back({pgno, u32(it + 4), B_DUPLICATE, 0});
      } else {
        return false;
      }
    }
    return true;
  }

  // What holds between pages.
  bool links(uint32_t root) {
    if (root >= pages_.size())
      return false;
    uint8_t rt = pages_[root].type;
    if (rt != P_IBTREE && rt != P_LBTREE)
      return false;
    for (const ref& r : refs_) {
      const page_info& to = pages_[r.to];
      const page_info& from = pages_[r.from];
      if (r.kind == 0) {
        // A child one level down, of the same family (btree or duplicates).
        bool dup_family = from.type == P_IRECNO;
        bool ok_type = dup_family
                           ? (to.type == P_IRECNO || to.type == P_LRECNO)
                           : (to.type == P_IBTREE || to.type == P_LBTREE || to.type == P_LDUP);
        if (!ok_type || to.level + 1 != from.level)
          return false;
      } else if (r.kind == B_DUPLICATE) {
        if (to.type != P_IRECNO && to.type != P_LRECNO && to.type != P_LDUP)
          return false;
      } else {
        // An overflow chain: pages of overflow data, enough of them.
        uint64_t have = 0;
        uint32_t p = r.to;
        for (size_t steps = 0; have < r.tlen; ++steps) {
          if (p == 0 || steps >= pages_.size() || pages_[p].type != P_OVERFLOW)
            return false;
          have += pages_[p].ov_len;
          p = pages_[p].next;
        }
      }
    }
    // Leaf chains end: each leaf's next is a leaf of its kind, and following
    // them never comes back (0 unseen, 1 on the current walk, 2 known to end).
    std::vector<uint8_t> state(pages_.size(), 0);
    for (uint32_t start = 1; start < pages_.size(); ++start) {
      if (!is_leaf(pages_[start].type) || state[start] != 0)
        continue;
      uint32_t p = start;
      while (p != 0 && state[p] == 0) {
        state[p] = 1;
        uint32_t n = pages_[p].next;
        if (n != 0 && pages_[n].type != pages_[p].type)
          return false;
        p = n;
      }
      if (p != 0 && state[p] == 1)
        return false;  // came round to this walk
      for (uint32_t q = start; q != 0 && state[q] == 1; q = pages_[q].next) state[q] = 2;
    }
    return true;
  }

 private:
  bool child(uint32_t from, uint32_t to) {
    if (to == 0 || to >= pages_.size() || to == from)
      return false;
    refs_.push_back({from, to, 0, 0});
    return true;
  }
  bool overflow(uint32_t from, uint32_t to, uint32_t tlen) {
    if (to == 0 || to >= pages_.size())
      return false;
    refs_.push_back({from, to, B_OVERFLOW, tlen});
    return true;
  }

  std::vector<page_info> pages_;
  std::vector<ref> refs_;
  uint32_t ps_;
};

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

}  // namespace

bool dbcheck_btree(int fd) {
  struct stat st;
  uint8_t meta[512];
  if (fstat(fd, &st) != 0)
    return false;
  if (st.st_size < static_cast<off_t>(sizeof meta)) {
    // Too short for a meta page: damaged only when it begins like one.
    return st.st_size < 16 || !read_at(fd, meta, 16, 0) || u32(meta + 12) != kBtreeMagic;
  }
  if (!read_at(fd, meta, sizeof meta, 0))
    return false;
  uint32_t magic = u32(meta + 12);
  if (magic != kBtreeMagic || meta[25] != 9)
    return true;  // not ours to judge
  uint32_t ps = u32(meta + 20);
  if (ps < 512 || ps > 65536 || (ps & (ps - 1)) != 0)
    return false;
  if (st.st_size % ps != 0)
    return false;
  uint64_t npages = static_cast<uint64_t>(st.st_size) / ps;
  if (npages > UINT32_MAX || u32(meta + 28) >= npages || u32(meta + 32) >= npages)
    return false;

  checker c(static_cast<uint32_t>(npages), ps);
  // Read in large blocks: the check costs one pass over the file.
  constexpr size_t kBlock = 1 << 20;
  size_t per_block = kBlock / ps;
  std::vector<uint8_t> buf(per_block * ps);
  for (uint64_t first = 1; first < npages; first += per_block) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(per_block, npages - first));
    if (!read_at(fd, buf.data(), n * ps, static_cast<off_t>(first * ps)))
      return false;
    for (size_t i = 0; i < n; ++i) {
      if (!c.page(static_cast<uint32_t>(first + i), buf.data() + i * ps))
        return false;
    }
  }
  return c.links(u32(meta + kMetaRoot));
}
