// The worker's wait: its shaping from the nearest timer, wake-ups, and an idle step.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "core/sipua_internal.h"
#include "core/wait_shaping.h"
#include "sipua/sipua.h"
#include "support/trace_capture.h"

namespace sipua {
namespace {

using namespace std::chrono_literals;

TEST(WaitShaping, TheNearestTimerPlusTenMillisecondsOrATenthForOneAlreadyDue) {
  struct shaping_case {
    timeval until_timer;
    timeval wait;
  };
  // A due timer takes the separate branch: {0, 0} gives 100 ms, while 1 µs left gives 10001 µs.
  // The 10 s row checks the carry: 995000 + 10000 µs exceeds a second, so the wait is 11 s and
  // 5000 µs.
  const shaping_case cases[] = {
      {.until_timer = {0, 300000}, .wait = {0, 310000}}, {.until_timer = {2, 950000}, .wait = {2, 960000}},
      {.until_timer = {10, 995000}, .wait = {11, 5000}}, {.until_timer = {11, 700000}, .wait = {11, 710000}},
      {.until_timer = {0, 0}, .wait = {0, 100000}},      {.until_timer = {0, 1}, .wait = {0, 10001}},
      {.until_timer = {3600, 0}, .wait = {3600, 10000}},
  };
  for (const shaping_case& tested : cases) {
    timeval wait = shape_worker_wait(tested.until_timer);
    EXPECT_EQ(wait.tv_sec, tested.wait.tv_sec) << tested.until_timer.tv_sec << "." << tested.until_timer.tv_usec;
    EXPECT_EQ(wait.tv_usec, tested.wait.tv_usec) << tested.until_timer.tv_sec << "." << tested.until_timer.tv_usec;
  }
}

// A stack without a listening transport: no worker runs, so the test drives the read loop itself.
class ReadLoop : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(sipua_init(), 0); }
  void TearDown() override { sipua_quit(); }
  sipua_test::TraceCapture trace;
};

TEST_F(ReadLoop, AWakeUpEndsALongWaitAtOnce) {
  // The read may block for up to 10 s, so returning within the 3 s allowed below shows that the
  // wake-up ended it, not the timeout.
  auto waiting = std::async(std::launch::async, [] { return sipua_read_message(1, 10, 0); });
  // Gives the other thread time to enter its wait before the wake-up is sent.
  std::this_thread::sleep_for(100ms);
  __sipua_wakeup();
  ASSERT_EQ(waiting.wait_for(3s), std::future_status::ready);
  EXPECT_EQ(waiting.get(), 0);
}

TEST_F(ReadLoop, TenWakeUpsAreDrainedByOneRead) {
  for (int i = 0; i < 10; ++i) __sipua_wakeup();
  EXPECT_EQ(sipua_read_message(1, 0, 200000), 0);
  auto started = std::chrono::steady_clock::now();
  // With any wake-up left over, this read would return at once. It has to last nearly its full 200
  // ms; the 150 ms bound leaves room for timer slack.
  EXPECT_EQ(sipua_read_message(1, 0, 200000), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 150ms);
}

TEST_F(ReadLoop, WithNoTransactionTheWorkerWaitsForMessagesAlone) {
  // Queued beforehand, so the step's wait, which no timer bounds, ends and sipua_execute returns.
  __sipua_wakeup();
  EXPECT_EQ(sipua_execute(), 0);
  EXPECT_EQ(trace.count("sipua: no timer runs, waiting for messages\n"), 1);
}

TEST_F(ReadLoop, QuitDuringAWaitEndsTheWorkerWithinOneStep) {
  // Listening starts the worker, unlike in the tests above; port 0 lets the system pick a free
  // one.
  ASSERT_EQ(sipua_listen_addr(IPPROTO_UDP, "127.0.0.1", 0, AF_INET, 0), 0);
  std::this_thread::sleep_for(100ms);
  auto quitting = std::async(std::launch::async, [] { sipua_quit(); });
  EXPECT_EQ(quitting.wait_for(3s), std::future_status::ready);
}

}  // namespace
}  // namespace sipua
