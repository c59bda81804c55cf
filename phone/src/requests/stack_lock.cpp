// StackLock: the stack's global lock taken by bounded attempts.
#include "requests/stack_lock.h"

#include <chrono>
#include <thread>

#include "sipua/sipua.h"

namespace phone {

namespace {
constexpr std::chrono::milliseconds kTryPause{30};
}

StackLock::StackLock(int tries) {
  for (int attempt = 0; attempt < tries && !held_; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kTryPause);
    held_ = sipua::sipua_trylock() == sipua::SIPUA_OK;
  }
}

StackLock::~StackLock() {
  if (held_) sipua::sipua_unlock();
}

}  // namespace phone
