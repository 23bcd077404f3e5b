#include "vex/heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
// The largest M_MMAP_THRESHOLD the C library accepts on a 64-bit system.
constexpr int kMmapMost = 32 << 20;
// What an update of a large tree uses, about: the heap is made this much
// larger at once.
constexpr int kReady = 64 << 20;

}  // namespace

void heap_keep_freed() {
  // Blocks up to the largest threshold the library takes come from the
  // heap, and freed memory stays in it.
  mallopt(M_MMAP_THRESHOLD, kMmapMost);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

void heap_prepare() {
  heap_keep_freed();
  // One heap for every thread: the threads' own heaps would each be
  // touched page by page.
  mallopt(M_ARENA_MAX, 1);
  // The heap grows by kReady beyond what a first block needs (that block
  // is given back at once, its pages untouched), and the new range is
  // asked for in huge pages. A heap that cannot grow in place is left as
  // it is.
  mallopt(M_TOP_PAD, kReady);
  const auto before = reinterpret_cast<uintptr_t>(sbrk(0));
  void* volatile block = std::malloc(kMmapMost / 2);  // volatile: not optimized away
  std::free(block);
  const auto after = reinterpret_cast<uintptr_t>(sbrk(0));
  const uintptr_t from = (before + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t to = after & ~(kHugePage - 1);
  if (before != static_cast<uintptr_t>(-1) && to > from)
    madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

void heap_free::operator()(char* p) const { std::free(p); }

heap_buffer heap_huge_buffer(size_t size, size_t* got) {
  const size_t rounded = (size + kHugePage - 1) & ~(kHugePage - 1);
  void* p = nullptr;
  if (posix_memalign(&p, kHugePage, rounded) != 0)
    throw std::bad_alloc();
  madvise(p, rounded, MADV_HUGEPAGE);
  *got = rounded;
  return heap_buffer(static_cast<char*>(p));
}
