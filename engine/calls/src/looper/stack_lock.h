// Runs work under the stack's global lock, in one holding.
#pragma once

#include "sipua/sipua.h"

namespace engine {

// Takes the lock (retrying every 50 ms), runs the work and lets go: true. False, without running it, when the stack
// does not run (never started, or quit while the caller waited). The caller must not hold the lock.
template <typename Work>
bool with_stack_lock(Work&& work) {
  if (sipua::sipua_lock() != 0) return false;
  work();
  sipua::sipua_unlock();
  return true;
}

}  // namespace engine
