// Out-of-memory at a chosen point: libosip2's allocator fails one allocation, the nth of the calling thread or the
// first of a given size on any thread; and the blocks a thread got from it and still holds.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace sipua_test {

// Runs the work with the nth osip_malloc of this thread failing (1 = the first); other threads allocate as usual.
// True when the failing allocation was reached.
bool with_allocation_failing(int nth, const std::function<void()>& work);

// Runs the work with the first osip_malloc of exactly `size` bytes failing, on whichever thread (the worker's, for
// a message from a peer). True when the failing allocation was reached.
bool with_allocation_of_size_failing(size_t size, const std::function<void()>& work);

// The functions (those a shared library exports: libosip2's) that were running when the last failing allocation
// failed, innermost first; empty before any failed.
std::vector<std::string> failed_allocation_callers();

// While one lives, the blocks libosip2's allocator hands to the thread that made it are noted, and a free on any
// thread crosses its block off: what is left when the work is done and its results freed is what leaked. One at a
// time.
class HeldAllocations {
 public:
  HeldAllocations();
  ~HeldAllocations();
  HeldAllocations(const HeldAllocations&) = delete;
  HeldAllocations& operator=(const HeldAllocations&) = delete;

  // Blocks allocated since construction and not freed.
  size_t count() const;
  // Blocks still held are not reported by LeakSanitizer at exit: for a leak inside libosip2 that a test accepts.
  void ignore_held() const;
};

}  // namespace sipua_test
