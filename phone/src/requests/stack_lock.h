// StackLock: the stack's global lock as the request layer takes it; a wait of at most 30 ms per try, taking the lock as
// soon as it is let go, so that a busy stack drops the request instead of blocking the main thread. Released at the
// end of the scope.
#pragma once

namespace phone {

class StackLock {
 public:
  static constexpr int kRequestTries = 50;     // REGISTER, calls, MESSAGE, INFO, credentials
  static constexpr int kUnregisterTries = 10;  // un-REGISTER
  static constexpr int kPresenceTries = 5;     // SUBSCRIBE, PUBLISH

  explicit StackLock(int tries);
  ~StackLock();
  StackLock(const StackLock&) = delete;
  StackLock& operator=(const StackLock&) = delete;

  bool held() const { return held_; }

 private:
  bool held_ = false;
};

}  // namespace phone
