#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/media/sound/sound_host.h"

namespace media_test {

// The main thread of a test: work posted from any thread runs on the test's thread inside run_until().
class MainThreadQueue : public media::MainThread {
 public:
  void post(std::function<void()> work) override;
  void post_after(std::chrono::milliseconds delay, std::function<void()> work) override;

  // Runs due work until `done` holds or `timeout` has passed; returns `done()`.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // Runs due work for `duration`.
  void run_for(std::chrono::milliseconds duration);

 private:
  using Clock = std::chrono::steady_clock;
  struct Item {
    Clock::time_point due;
    std::function<void()> work;
  };

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Item> items_;
};

}  // namespace media_test
