// The stack's global lock, in a form clang's thread-safety analysis follows, and the switch that makes it usable.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/thread_annotations.h"

namespace sipua {

// One non-recursive lock. Waiters sleep until it is released or made unusable, so a waiter gets it as soon as the
// holder lets go and a stopping stack sends every waiter away at once.
class LOCKABLE stack_lock {
 public:
  // 0 once held; SIPUA_WRONG_STATE at once, and on waking, while the lock is unusable.
  int lock() EXCLUSIVE_TRYLOCK_FUNCTION(0);
  // One attempt: 0 held, 1 busy, SIPUA_WRONG_STATE while unusable.
  int try_lock() EXCLUSIVE_TRYLOCK_FUNCTION(0);
  // Waits at most the bound for the lock, taking it as soon as it is let go: 0 held, 1 still busy at the bound,
  // SIPUA_WRONG_STATE while unusable.
  int lock_for(std::chrono::milliseconds bound) EXCLUSIVE_TRYLOCK_FUNCTION(0);
  // 0 released; SIPUA_WRONG_STATE, changing nothing, when the calling thread does not hold it.
  int unlock() UNLOCK_FUNCTION();

  // Tells the analysis that the calling thread holds the lock: for code that the stack's operations reach with the
  // lock held by contract, where the analysis cannot follow the caller. Checks nothing at run time.
  void assert_held() const ASSERT_EXCLUSIVE_LOCK() {}

  bool held_by_caller();

  void make_usable();
  // Refuses every later attempt and wakes every waiter; returns once no other thread holds the lock or waits for it.
  void make_unusable();
  bool usable();

 private:
  bool free_for(std::thread::id caller) const;

  std::mutex state_;
  std::condition_variable released_;
  bool usable_ = false;
  bool held_ = false;
  std::thread::id holder_;
  int waiters_ = 0;
};

// The lock behind sipua_lock, sipua_trylock and sipua_unlock.
extern stack_lock global_lock;

// The public lock operations (sipua.h), declared again so that the analysis knows what they do.
int sipua_lock() EXCLUSIVE_TRYLOCK_FUNCTION(0, global_lock);
int sipua_trylock() EXCLUSIVE_TRYLOCK_FUNCTION(0, global_lock);
int sipua_lock_for(int milliseconds) EXCLUSIVE_TRYLOCK_FUNCTION(0, global_lock);
int sipua_unlock() UNLOCK_FUNCTION(global_lock);

}  // namespace sipua
