/*
 * Keeps timed work items in one list under a mutex and runs them on the thread that calls
 * run_until(). Posting adds an item and signals wake_; run_until() takes the item due earliest and
 * runs it with the mutex released, so work may itself post or cancel. run_and_wait() queues its
 * work the same way and sleeps on finished_ until that item has run or close() has emptied the
 * list.
 */
#include "support/main_thread_queue.h"

#include <algorithm>
#include <memory>

namespace media_test {

void MainThreadQueue::post(std::function<void()> work) { post_after(std::chrono::milliseconds(0), std::move(work)); }

media::MainThread::DelayedId MainThreadQueue::post_after(std::chrono::milliseconds delay, std::function<void()> work) {
  DelayedId id = 0;
  {
    std::lock_guard lock(mutex_);
    // Ids start at 1, so 0 matches no queued item.
    if (closed_) return 0;
    id = next_id_++;
    items_.push_back({Clock::now() + delay, std::move(work), id});
  }
  wake_.notify_one();
  return id;
}

void MainThreadQueue::cancel_delayed(DelayedId id) {
  std::lock_guard lock(mutex_);
  std::erase_if(items_, [id](const Item& item) { return item.id == id; });
}

bool MainThreadQueue::run_and_wait(std::function<void()> work) {
  // The flag is shared with the queued work, which may outlive this call when close() drops it.
  auto ran = std::make_shared<bool>(false);
  std::unique_lock lock(mutex_);
  if (closed_) return false;
  items_.push_back({Clock::now(),
                    [this, ran, work = std::move(work)] {
                      work();
                      // The flag changes under the mutex the waiter holds while checking it, so
                      // the notification cannot fall between its check and its sleep.
                      std::lock_guard done(mutex_);
                      *ran = true;
                      finished_.notify_all();
                    },
                    next_id_++});
  wake_.notify_one();
  finished_.wait(lock, [&] { return *ran || closed_; });
  return *ran;
}

bool MainThreadQueue::wait_for_work(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return wake_.wait_for(lock, timeout, [this] { return !items_.empty(); });
}

bool MainThreadQueue::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!done() && Clock::now() < deadline) {
    std::unique_lock lock(mutex_);
    // Among equal due times the first in the list wins, so work posted with the same due time runs
    // in posting order.
    const auto first =
        std::min_element(items_.begin(), items_.end(), [](const Item& a, const Item& b) { return a.due < b.due; });
    const auto next = first == items_.end() ? deadline : std::min(first->due, deadline);
    if (first == items_.end() || first->due > Clock::now()) {
      // The 10 ms cap has `done` checked again even when its state changes without a signal to
      // wake_.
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

void MainThreadQueue::close() {
  // Declared outside the locked block, so the dropped work and what it captured are destroyed
  // after the mutex is released.
  std::vector<Item> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(items_);
  }
  finished_.notify_all();
}

}  // namespace media_test
