// The global lock: a spinning lock over a plain mutex, usable only while the stack exists.
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "core/sipua_internal.h"

namespace sipua {

namespace {

std::mutex global_lock;
// Cleared once the stack is gone, so that a late lock attempt fails at once instead of spinning.
std::atomic<bool> lock_usable{false};

constexpr useconds_t kRetryMicroseconds = 50000;

}  // namespace

void _sipua_enable_lock(bool usable) { lock_usable = usable; }

int sipua_trylock() {
  if (!lock_usable) return SIPUA_WRONG_STATE;
  return global_lock.try_lock() ? 0 : 1;
}

int sipua_lock() {
  for (;;) {
    if (!lock_usable) return SIPUA_WRONG_STATE;
    if (global_lock.try_lock()) return SIPUA_OK;
    usleep(kRetryMicroseconds);
  }
}

int sipua_unlock() {
  global_lock.unlock();
  return SIPUA_OK;
}

}  // namespace sipua
