// A table of names: each distinct byte string stored once in one growing
// arena and numbered in the order first seen, found again by one hash probe
// without an allocation. The index's scan keeps the names of a file in one,
// a build worker the names of its part in another.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class name_table {
 public:
  // The number of `name`, adding it when new.
  uint32_t intern(std::string_view name);
  std::string_view name(uint32_t i) const {
    return std::string_view(arena_.data() + spans_[i].offset, spans_[i].len);
  }
  size_t size() const { return spans_.size(); }
  // The bytes of all names together.
  size_t bytes() const { return arena_.size(); }
  // Bytes held: the arena and the tables.
  size_t memory() const {
    return arena_.capacity() + spans_.capacity() * sizeof(span) + slots_.capacity() * sizeof(slot);
  }
  // The numbers of all names, ordered by their bytes.
  std::vector<uint32_t> sorted() const;
  void clear();

 private:
  struct span {
    uint64_t offset;
    uint32_t len;
    uint32_t slot;  // where its slot is, so that clear() touches only those
  };
  struct slot {
    uint32_t hash = 0;
    uint32_t index = UINT32_MAX;  // UINT32_MAX: empty
  };
  void grow();
  std::string arena_;
  std::vector<span> spans_;
  std::vector<slot> slots_;
};
