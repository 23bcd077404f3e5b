// The threads that an index or an update runs its parallel steps on (the
// walk of the tree, the comparison of the parts), made once for the
// process: making a thread maps and touches a stack, which on a virtual
// machine costs a millisecond, and a small update has no more time than that
// to spare between its steps.
#pragma once

#include <cstddef>
#include <functional>

// Calls fn(i) for every i below n, on up to pool_size() threads (the calling
// one among them), and returns when every call has returned. fn may call
// pool_run itself: the caller runs what no other thread takes. In a process
// forked from the one that made the threads, everything runs on the caller.
void pool_run(size_t n, const std::function<void(size_t)>& fn);

// How many threads pool_run uses at most: the cores, up to eight.
size_t pool_size();
