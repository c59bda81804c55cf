// The stack's global lock: one attempt, waiting attempts, a bounded wait, a release by a thread that does not hold it,
// and a stack that stops or is gone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <utility>

#include "sipua/sipua.h"

namespace sipua {
namespace {

using namespace std::chrono_literals;

class GlobalLock : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(sipua_init(), 0); }
  void TearDown() override { sipua_quit(); }
};

TEST_F(GlobalLock, TrylockOnABusyLockReturnsAtOnce) {
  ASSERT_EQ(sipua_lock(), 0);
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
    bool after_release = released.load();
    if (result == 0) sipua_unlock();
    return result == 0 && after_release;
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(waiter.wait_for(0s), std::future_status::timeout);
  released = true;
  sipua_unlock();
  ASSERT_EQ(waiter.wait_for(2s), std::future_status::ready);
  EXPECT_TRUE(waiter.get());
}

// The bounded wait takes the lock once the holder lets go, well inside its bound, gives up busy when the holder keeps
// it, and fails on a stopped stack.
TEST_F(GlobalLock, ABoundedWaitTakesTheLockWhenReleasedAndGivesUpWhenItStaysHeld) {
  ASSERT_EQ(sipua_lock(), 0);
  EXPECT_EQ(std::async(std::launch::async, [] { return sipua_lock_for(0); }).get(), 1);
  std::atomic<bool> released{false};
  auto waiter = std::async(std::launch::async, [&] {
    int result = sipua_lock_for(60000);
    bool after_release = released.load();
    if (result == 0) sipua_unlock();
    return result == 0 && after_release;
  });
  released = true;
  sipua_unlock();
  EXPECT_TRUE(waiter.get());
  sipua_quit();
  EXPECT_EQ(sipua_lock_for(1000), SIPUA_WRONG_STATE);
}

TEST_F(GlobalLock, LockOnAStoppedStackFailsAtOnce) {
  sipua_quit();
  auto attempt = std::async(std::launch::async, [] { return sipua_lock(); });
  ASSERT_EQ(attempt.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(attempt.get(), SIPUA_WRONG_STATE);
  EXPECT_NE(sipua_trylock(), 0);
  // The caller that was refused may still release: nothing happens.
  EXPECT_NE(sipua_unlock(), 0);
}

TEST_F(GlobalLock, UnlockByAThreadNotHoldingItLeavesTheHolderHoldingIt) {
  ASSERT_EQ(sipua_lock(), 0);
  auto stranger = std::async(std::launch::async, [] {
    int released = sipua_unlock();
    return std::pair{released, sipua_trylock()};
  });
  ASSERT_EQ(stranger.wait_for(2s), std::future_status::ready);
  auto [released, attempt] = stranger.get();
  EXPECT_NE(released, 0);
  EXPECT_NE(attempt, 0);
  EXPECT_EQ(sipua_unlock(), 0);
  EXPECT_NE(sipua_unlock(), 0);  // a second release by the former holder is harmless too
  EXPECT_EQ(sipua_trylock(), 0);
  sipua_unlock();
}

TEST_F(GlobalLock, QuitSendsWaitersAwayAndWaitsForTheHolder) {
  ASSERT_EQ(sipua_lock(), 0);
  auto waiter = std::async(std::launch::async, [] { return sipua_lock(); });
  ASSERT_EQ(waiter.wait_for(100ms), std::future_status::timeout);
  auto quitting = std::async(std::launch::async, [] { sipua_quit(); });
  ASSERT_EQ(waiter.wait_for(3s), std::future_status::ready);
  EXPECT_EQ(waiter.get(), SIPUA_WRONG_STATE);
  // Nothing is freed while this thread still holds the lock.
  EXPECT_EQ(quitting.wait_for(200ms), std::future_status::timeout);
  sipua_unlock();
  EXPECT_EQ(quitting.wait_for(3s), std::future_status::ready);
}

}  // namespace
}  // namespace sipua
