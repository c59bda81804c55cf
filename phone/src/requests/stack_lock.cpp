// StackLock: the stack's global lock taken by bounded attempts.
#include "requests/stack_lock.h"

#include "sipua/sipua.h"

namespace phone {

namespace {
constexpr int kTryMilliseconds = 30;
}

// One wait as long as the pauses between the attempts were, which ends as soon as the lock is let go.
StackLock::StackLock(int tries) {
  held_ = tries > 0 && sipua::sipua_lock_for((tries - 1) * kTryMilliseconds) == sipua::SIPUA_OK;
}

StackLock::~StackLock() {
  if (held_) sipua::sipua_unlock();
}

}  // namespace phone
