// The global lock: one holder at a time, usable only while the stack exists.
#include "core/lock.h"

#include "core/sipua_internal.h"
#include "sipua/sipua.h"

namespace sipua {

stack_lock global_lock;

// The analysis cannot see through the state mutex: these functions are where the capability is made.
int stack_lock::lock() NO_THREAD_SAFETY_ANALYSIS {
  std::unique_lock<std::mutex> state(state_);
  ++waiters_;
  released_.wait(state, [this] { return !usable_ || !held_; });
  --waiters_;
  if (!usable_) {
    if (waiters_ == 0) released_.notify_all();
    return SIPUA_WRONG_STATE;
  }
  held_ = true;
  holder_ = std::this_thread::get_id();
  return SIPUA_OK;
}

int stack_lock::lock_for(std::chrono::milliseconds bound) NO_THREAD_SAFETY_ANALYSIS {
  std::unique_lock<std::mutex> state(state_);
  ++waiters_;
  bool free = released_.wait_for(state, bound, [this] { return !usable_ || !held_; });
  --waiters_;
  if (!usable_) {
    if (waiters_ == 0) released_.notify_all();
    return SIPUA_WRONG_STATE;
  }
  if (!free) return 1;
  held_ = true;
  holder_ = std::this_thread::get_id();
  return SIPUA_OK;
}

int stack_lock::try_lock() NO_THREAD_SAFETY_ANALYSIS {
  std::lock_guard<std::mutex> state(state_);
  if (!usable_) return SIPUA_WRONG_STATE;
  if (held_) return 1;
  held_ = true;
  holder_ = std::this_thread::get_id();
  return SIPUA_OK;
}

int stack_lock::unlock() NO_THREAD_SAFETY_ANALYSIS {
  {
    std::lock_guard<std::mutex> state(state_);
    if (!held_ || holder_ != std::this_thread::get_id()) return SIPUA_WRONG_STATE;
    held_ = false;
    holder_ = std::thread::id();
  }
  // Outside the state mutex, so that a woken waiter does not wake only to wait for it.
  released_.notify_all();
  return SIPUA_OK;
}

bool stack_lock::held_by_caller() {
  std::lock_guard<std::mutex> state(state_);
  return held_ && holder_ == std::this_thread::get_id();
}

void stack_lock::make_usable() {
  std::lock_guard<std::mutex> state(state_);
  usable_ = true;
}

bool stack_lock::free_for(std::thread::id caller) const { return waiters_ == 0 && (!held_ || holder_ == caller); }

void stack_lock::make_unusable() {
  std::unique_lock<std::mutex> state(state_);
  usable_ = false;
  released_.notify_all();
  const std::thread::id caller = std::this_thread::get_id();
  released_.wait(state, [&] { return free_for(caller); });
}

bool stack_lock::usable() {
  std::lock_guard<std::mutex> state(state_);
  return usable_;
}

int sipua_lock() { return global_lock.lock(); }

int sipua_trylock() { return global_lock.try_lock(); }

int sipua_lock_for(int milliseconds) { return global_lock.lock_for(std::chrono::milliseconds(milliseconds)); }

int sipua_unlock() {
  write_held_wakeup();
  return global_lock.unlock();
}

}  // namespace sipua
