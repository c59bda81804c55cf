#include "support/main_thread_queue.h"

#include <algorithm>

namespace media_test {

void MainThreadQueue::post(std::function<void()> work) { post_after(std::chrono::milliseconds(0), std::move(work)); }

void MainThreadQueue::post_after(std::chrono::milliseconds delay, std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    items_.push_back({Clock::now() + delay, std::move(work)});
  }
  wake_.notify_one();
}

bool MainThreadQueue::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!done() && Clock::now() < deadline) {
    std::unique_lock lock(mutex_);
    const auto first =
        std::min_element(items_.begin(), items_.end(), [](const Item& a, const Item& b) { return a.due < b.due; });
    const auto next = first == items_.end() ? deadline : std::min(first->due, deadline);
    if (first == items_.end() || first->due > Clock::now()) {
      wake_.wait_until(lock, std::min(next, Clock::now() + std::chrono::milliseconds(10)));
      continue;
    }
    auto work = std::move(first->work);
    items_.erase(first);
    lock.unlock();
    work();
  }
  return done();
}

void MainThreadQueue::run_for(std::chrono::milliseconds duration) {
  run_until([] { return false; }, duration);
}

}  // namespace media_test
