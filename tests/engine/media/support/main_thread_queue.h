#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/main_thread.h"

namespace media_test {

// The main thread of a test: work posted from any thread runs on the test's thread inside run_until(). Other threads'
// run_and_wait() calls wait until the test's thread runs their work there, or until close().
class MainThreadQueue : public media::MainThread {
 public:
  void post(std::function<void()> work) override;
  DelayedId post_after(std::chrono::milliseconds delay, std::function<void()> work) override;
  void cancel_delayed(DelayedId id) override;
  bool run_and_wait(std::function<void()> work) override;

  // Runs due work until `done` holds or `timeout` has passed; returns `done()`.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // Runs due work for `duration`.
  void run_for(std::chrono::milliseconds duration);
  // Waits, running nothing, until work is queued; false when none came within `timeout`.
  bool wait_for_work(std::chrono::milliseconds timeout);
  // Stops taking work: waiting run_and_wait() calls return false at once, and so do later ones. Queued work is
  // dropped.
  void close();

 private:
  using Clock = std::chrono::steady_clock;
  struct Item {
    Clock::time_point due;
    std::function<void()> work;
    DelayedId id;
  };

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  std::vector<Item> items_;
  DelayedId next_id_ = 1;
  bool closed_ = false;
};

}  // namespace media_test
