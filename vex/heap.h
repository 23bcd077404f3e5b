// How a run of vex index or vex update asks for memory. Such a run is short
// and its threads allocate and free the tree's lists, the databases' caches
// and the files' records; each page it touches for the first time costs a
// fault, which on a virtual machine can cost more than the work done with
// the page. So the heap is made once, large, in huge pages where the system
// gives them on request, and kept: nothing is mapped or unmapped per
// allocation, and the threads share it.
#pragma once

#include <cstddef>
#include <memory>

// Sets the heap of this process up for such a run: for the rest of its
// life, as freed memory is kept. Not for a process that lives on (the
// language server). Does nothing where the heap is not the C library's (a
// sanitizer's).
void heap_prepare();

// Only the first part of it: blocks of up to tens of megabytes come from
// the heap, and what is freed stays there for the next ones.
void heap_keep_freed();

// A buffer of at least `size` bytes that a thread keeps for file after
// file, asked for in huge pages: its first use costs a fault per 2 MB, not
// one per 4 KB page.
struct heap_free {
  void operator()(char* p) const;
};
using heap_buffer = std::unique_ptr<char, heap_free>;
heap_buffer heap_huge_buffer(size_t size, size_t* got);
