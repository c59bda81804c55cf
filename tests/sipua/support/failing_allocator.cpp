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
bool reached = false;

void* counting_malloc(size_t size) {
  if (failing_thread.load() == std::this_thread::get_id() && --allocations_left == 0) {
    failing_thread = std::thread::id{};
    reached = true;
    return nullptr;
  }
  return malloc(size);
}

}  // namespace

bool with_allocation_failing(int nth, const std::function<void()>& work) {
  allocations_left = nth;
  reached = false;
  failing_thread = std::this_thread::get_id();
  osip_set_allocators(counting_malloc, realloc, free);
  work();
  osip_set_allocators(nullptr, nullptr, nullptr);
  failing_thread = std::thread::id{};
  return reached;
}

}  // namespace sipua_test
