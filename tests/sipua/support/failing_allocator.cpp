// libosip2's allocator hook, counting down the calling thread's allocations and noting the blocks one thread holds.
#include "support/failing_allocator.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <osipparser2/osip_port.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unordered_set>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define TVX_HAVE_LSAN 1
#endif
#endif

namespace sipua_test {

namespace {

std::atomic<std::thread::id> failing_thread{};
// Touched only by the failing thread.
int allocations_left = 0;
std::atomic<size_t> failing_size{0};
std::atomic<bool> reached{false};
// The stack of the last failing allocation, taken by the thread it failed on.
constexpr int kFailingFramesLimit = 48;
void* failing_frames[kFailingFramesLimit];
int failing_frame_count = 0;

// The thread whose blocks are noted (none: nothing is noted and frees look nothing up).
std::atomic<std::thread::id> holding_thread{};
std::atomic<bool> noting{false};
std::mutex held_mutex;

std::unordered_set<void*>& held_blocks() {
  static std::unordered_set<void*> blocks;
  return blocks;
}

void note_allocated(void* block) {
  if (block == nullptr || holding_thread.load() != std::this_thread::get_id()) return;
  std::lock_guard<std::mutex> guard(held_mutex);
  held_blocks().insert(block);
}

// True when the block was noted.
bool cross_off(void* block) {
  if (block == nullptr || !noting.load()) return false;
  std::lock_guard<std::mutex> guard(held_mutex);
  return held_blocks().erase(block) != 0;
}

void note_failing_stack() { failing_frame_count = backtrace(failing_frames, kFailingFramesLimit); }

bool allocation_fails(size_t size) {
  size_t wanted = size;
  bool nth_fails = failing_thread.load() == std::this_thread::get_id() && --allocations_left == 0;
  if (!nth_fails && !(size != 0 && failing_size.compare_exchange_strong(wanted, 0))) return false;
  if (nth_fails) failing_thread = std::thread::id{};
  note_failing_stack();
  reached = true;
  return true;
}

void* counting_malloc(size_t size) {
  // As malloc itself fails: null and ENOMEM.
  if (allocation_fails(size)) {
    errno = ENOMEM;
    return nullptr;
  }
  void* block = malloc(size);
  note_allocated(block);
  return block;
}

// A block the holding thread allocates or moves stays noted; a failed move leaves it where it was.
void* noting_realloc(void* block, size_t size) {
  bool was_noted = cross_off(block);
  void* moved = realloc(block, size);
  bool still_there = moved == nullptr && size != 0;
  if (was_noted || block == nullptr) note_allocated(still_there ? block : moved);
  return moved;
}

void noting_free(void* block) {
  cross_off(block);
  free(block);
}

// Installed once before any thread starts, so that arming it races with no allocating thread.
[[maybe_unused]] const bool installed = [] {
  osip_set_allocators(counting_malloc, noting_realloc, noting_free);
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

std::vector<std::string> failed_allocation_callers() {
  std::vector<std::string> names;
  for (int frame = 0; frame < failing_frame_count; ++frame) {
    Dl_info info{};
    if (dladdr(failing_frames[frame], &info) != 0 && info.dli_sname != nullptr) names.emplace_back(info.dli_sname);
  }
  return names;
}

HeldAllocations::HeldAllocations() {
  std::lock_guard<std::mutex> guard(held_mutex);
  held_blocks().clear();
  noting = true;
  holding_thread = std::this_thread::get_id();
}

HeldAllocations::~HeldAllocations() {
  holding_thread = std::thread::id{};
  noting = false;
  std::lock_guard<std::mutex> guard(held_mutex);
  held_blocks().clear();
}

size_t HeldAllocations::count() const {
  std::lock_guard<std::mutex> guard(held_mutex);
  return held_blocks().size();
}

void HeldAllocations::ignore_held() const {
#ifdef TVX_HAVE_LSAN
  std::lock_guard<std::mutex> guard(held_mutex);
  for (void* block : held_blocks()) __lsan_ignore_object(block);
#endif
}

}  // namespace sipua_test
