/*
 * Interns names in an open-addressing hash table with linear probing, whose slot count is always a
 * power of two and is kept at most half full. Each name's bytes are appended to one arena, and its
 * span records the offset, the length and the slot holding it. The slot also keeps 32 bits of the
 * hash, so most probes that miss are rejected without comparing bytes. clear() uses the spans to
 * reset only the slots in use, keeping the allocations for reuse.
 */
#include "vex/names.h"

#include <algorithm>
#include <cstring>

namespace {

// A hash of 8 bytes at a time: names are hashed once per use of a name in a
// file, millions of times in a build.
uint64_t hash_of(std::string_view s) {
  constexpr uint64_t kMul = 0x9e3779b97f4a7c15u;
  // Seeding with the length keeps apart names that differ only in trailing zero bytes, since the
  // final partial word is padded with zeros.
  uint64_t h = s.size() * kMul;
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    h = (h ^ w) * kMul;
    h ^= h >> 32;
  }
  uint64_t w = 0;
  // The 0 to 7 remaining bytes go into a zeroed word; for an empty name nothing is copied and only
  // the length seed is mixed.
  std::memcpy(&w, s.data() + i, s.size() - i);
  h = (h ^ w) * kMul;
  h ^= h >> 29;
  h *= 0xbf58476d1ce4e5b9u;
  return h ^ (h >> 32);
}

}  // namespace

void name_table::clear() {
  for (const span& sp : spans_) slots_[sp.slot] = slot();
  arena_.clear();
  spans_.clear();
}

void name_table::grow() {
  std::vector<slot> old;
  old.swap(slots_);
  // The table starts at 1024 slots and doubles, so its size stays a power of two and `& mask` can
  // stand in for a modulo.
  slots_.assign(old.empty() ? 1024 : old.size() * 2, slot());
  const size_t mask = slots_.size() - 1;
  for (const slot& s : old) {
    if (s.index == UINT32_MAX)
      continue;
    size_t i = static_cast<size_t>(hash_of(name(s.index))) & mask;
    while (slots_[i].index != UINT32_MAX) i = (i + 1) & mask;
    slots_[i] = s;
    spans_[s.index].slot = static_cast<uint32_t>(i);
  }
}

uint32_t name_table::intern(std::string_view n) {
  // The table grows before an insert that would make it more than half full, so the probe loop
  // below always reaches an empty slot.
  if ((spans_.size() + 1) * 2 > slots_.size())
    grow();
  const uint64_t h = hash_of(n);
  // The high half of the hash is kept as a tag; the low bits choose the starting slot.
  const uint32_t tag = static_cast<uint32_t>(h >> 32);
  const size_t mask = slots_.size() - 1;
  for (size_t i = static_cast<size_t>(h) & mask;; i = (i + 1) & mask) {
    slot& s = slots_[i];
    if (s.index == UINT32_MAX) {
      s.hash = tag;
      s.index = static_cast<uint32_t>(spans_.size());
      spans_.push_back({arena_.size(), static_cast<uint32_t>(n.size()), static_cast<uint32_t>(i)});
      arena_.append(n);
      return s.index;
    }
    if (s.hash == tag && name(s.index) == n)
      return s.index;
  }
}

std::vector<uint32_t> name_table::sorted() const {
  std::vector<uint32_t> order(spans_.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [this](uint32_t a, uint32_t b) { return name(a) < name(b); });
  return order;
}
