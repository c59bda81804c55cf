// The main thread over a real Qt loop: waiting calls from other threads, the order of posts, delayed work and its
// cancelling, and waits once quitting has begun.
#include "platform/main_thread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <thread>
#include <vector>

#include "secret_service.h"

namespace {

using namespace std::chrono_literals;

class MainThreadLoop : public ::testing::Test {
 protected:
  void SetUp() override { platform_test::ensure_application(); }
  // Runs the loop until `done` holds, at most a few seconds (the bound is for a broken build, not a timing check).
  void run_until(const std::function<bool()>& done) {
    QTimer bound;
    bound.setSingleShot(true);
    bound.start(10s);
    while (!done() && bound.isActive()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  platform::QtMainThread main_thread_;
};

TEST_F(MainThreadLoop, RunAndWaitFromAnotherThreadRunsOnTheMainThread) {
  std::atomic<bool> returned{false};
  bool answer = false;
  QThread* ran_on = nullptr;
  std::thread caller([&] {
    answer = main_thread_.run_and_wait([&] { ran_on = QThread::currentThread(); });
    returned = true;
  });
  run_until([&] { return returned.load(); });
  caller.join();
  EXPECT_TRUE(answer);
  EXPECT_EQ(ran_on, QCoreApplication::instance()->thread());
}

TEST_F(MainThreadLoop, PostsOfEachThreadRunInTheirOrder) {
  constexpr int kThreads = 3;
  constexpr int kPosts = 1000;
  std::vector<std::vector<int>> seen(kThreads);
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPosts; ++i) main_thread_.post([&seen, t, i] { seen[t].push_back(i); });
    });
  }
  for (std::thread& poster : posters) poster.join();
  run_until([&] {
    for (const auto& list : seen) {
      if (list.size() < kPosts) return false;
    }
    return true;
  });
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kPosts));
    for (int i = 0; i < kPosts; ++i) ASSERT_EQ(seen[t][i], i);
  }
}

TEST_F(MainThreadLoop, CancelledDelaysNeverRun) {
  int target = 0;
  std::vector<std::string> ran;
  const auto one = main_thread_.post_after(5ms, [&] { ran.push_back("cancelled by id"); });
  main_thread_.post_after(&target, 5ms, [&] { ran.push_back("cancelled for its target"); });
  main_thread_.post_after(&target, 10ms, [&] { ran.push_back("cancelled for its target too"); });
  main_thread_.post_after(20ms, [&] { ran.push_back("kept"); });
  main_thread_.cancel_delayed(one);
  main_thread_.cancel_delayed_for(&target);
  main_thread_.cancel_delayed(one);  // already gone: ignored
  run_until([&] { return !ran.empty(); });
  // The kept one came last of all four, so the others had their time.
  EXPECT_EQ(ran, std::vector<std::string>{"kept"});
}

TEST_F(MainThreadLoop, WaitsOnceQuittingBeganReturnFalseWithoutRunning) {
  bool ran = false;
  std::atomic<int> answers{0};
  std::atomic<bool> waiting_answer{true};
  // One caller waits while nobody runs the loop; beginning to quit releases it.
  std::thread waiting([&] {
    waiting_answer = main_thread_.run_and_wait([&] { ran = true; });
    answers++;
  });
  std::this_thread::sleep_for(20ms);
  main_thread_.begin_quit();
  waiting.join();
  bool later_answer = true;
  std::thread later([&] { later_answer = main_thread_.run_and_wait([&] { ran = true; }); });
  later.join();
  QCoreApplication::processEvents();
  EXPECT_FALSE(waiting_answer);
  EXPECT_FALSE(later_answer);
  EXPECT_FALSE(ran);
}

}  // namespace
