// libosip2's allocator hook, counting down the calling thread's allocations.
#include "support/failing_allocator.h"

#include <osipparser2/osip_port.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace sipua_test {

namespace {

std::atomic<std::thread::id> failing_thread{};
// Touched only by the failing thread.
int allocations_left = 0;
std::atomic<size_t> failing_size{0};
std::atomic<bool> reached{false};

void* counting_malloc(size_t size) {
  if (failing_thread.load() == std::this_thread::get_id() && --allocations_left == 0) {
    failing_thread = std::thread::id{};
    reached = true;
    return nullptr;
  }
  size_t wanted = size;
  if (size != 0 && failing_size.compare_exchange_strong(wanted, 0)) {
    reached = true;
    return nullptr;
  }
  return malloc(size);
}

// Installed once before any thread starts, so that arming it races with no allocating thread.
[[maybe_unused]] const bool installed = [] {
  osip_set_allocators(counting_malloc, realloc, free);
  return true;
}();

}  // namespace

bool with_allocation_failing(int nth, const std::function<void()>& work) {
  allocations_left = nth;
  reached = false;
  failing_thread = std::this_thread::get_id();
  work();
  failing_thread = std::thread::id{};
  return reached;
}

bool with_allocation_of_size_failing(size_t size, const std::function<void()>& work) {
  reached = false;
  failing_size = size;
  work();
  failing_size = 0;
  return reached;
}

}  // namespace sipua_test
