// The stack's global lock: one attempt, waiting attempts, and a stack that is gone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "sipua/sipua.h"

namespace sipua {
namespace {

using namespace std::chrono_literals;

class GlobalLock : public ::testing::Test {
 protected:
  // Each test gets a freshly started stack. TearDown also runs after the test that has already
  // stopped it, so sipua_quit must bear a second call.
  void SetUp() override { ASSERT_EQ(sipua_init(), 0); }
  void TearDown() override { sipua_quit(); }
};

TEST_F(GlobalLock, TrylockOnABusyLockReturnsAtOnce) {
  ASSERT_EQ(sipua_lock(), 0);
  // Tried from a second thread, so that the holder's own thread isn't the one asking; the 2 s wait
  // tells a refusal from blocking.
  auto attempt = std::async(std::launch::async, [] { return sipua_trylock(); });
  ASSERT_EQ(attempt.wait_for(2s), std::future_status::ready);
  EXPECT_NE(attempt.get(), 0);
  sipua_unlock();
  EXPECT_EQ(sipua_trylock(), 0);
  sipua_unlock();
}

TEST_F(GlobalLock, WaitingLockGetsItAfterTheHolderReleases) {
  ASSERT_EQ(sipua_lock(), 0);
  std::atomic<bool> released{false};
  auto waiter = std::async(std::launch::async, [&] {
    int result = sipua_lock();
    // Read while holding the lock: the holder sets the flag before unlocking, so false here means
    // the lock was granted too early.
    bool after_release = released.load();
    if (result == 0) sipua_unlock();
    return result == 0 && after_release;
  });
  // Gives the waiter time to block in sipua_lock; the zero wait then only polls.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(waiter.wait_for(0s), std::future_status::timeout);
  released = true;
  sipua_unlock();
  ASSERT_EQ(waiter.wait_for(2s), std::future_status::ready);
  EXPECT_TRUE(waiter.get());
}

TEST_F(GlobalLock, LockOnAStoppedStackFailsAtOnce) {
  sipua_quit();
  auto attempt = std::async(std::launch::async, [] { return sipua_lock(); });
  ASSERT_EQ(attempt.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(attempt.get(), SIPUA_WRONG_STATE);
  EXPECT_NE(sipua_trylock(), 0);
}

}  // namespace
}  // namespace sipua
