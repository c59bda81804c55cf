// Out-of-memory at a chosen point: libosip2's allocator fails one allocation of the calling thread.
#pragma once

#include <functional>

namespace sipua_test {

// Runs the work with the nth osip_malloc of this thread failing (1 = the first); other threads allocate as usual.
// True when the failing allocation was reached.
bool with_allocation_failing(int nth, const std::function<void()>& work);

}  // namespace sipua_test
