// Out-of-memory at a chosen point: libosip2's allocator fails one allocation, the nth of the calling thread or the
// first of a given size on any thread.
#pragma once

#include <cstddef>
#include <functional>

namespace sipua_test {

// Runs the work with the nth osip_malloc of this thread failing (1 = the first); other threads allocate as usual.
// True when the failing allocation was reached.
bool with_allocation_failing(int nth, const std::function<void()>& work);

// Runs the work with the first osip_malloc of exactly `size` bytes failing, on whichever thread (the worker's, for
// a message from a peer). True when the failing allocation was reached.
bool with_allocation_of_size_failing(size_t size, const std::function<void()>& work);

}  // namespace sipua_test
