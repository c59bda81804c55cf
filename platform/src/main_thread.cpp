// The main thread over the Qt loop. A waiting caller is released when quitting begins, which Qt's blocking queued
// connection cannot do: a thread waiting on a loop that has stopped would wait for ever.
#include "platform/main_thread.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace platform {

// One run_and_wait: the work runs only if the caller still waits for it.
struct QtMainThread::Waiting {
  enum class State { queued, running, done, dropped };
  State state = State::queued;
};

QtMainThread::QtMainThread(QObject* parent) : QObject(parent) {}

QtMainThread::~QtMainThread() { begin_quit(); }

void QtMainThread::post(std::function<void()> work) {
  QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

media::MainThread::DelayedId QtMainThread::post_after(std::chrono::milliseconds delay, std::function<void()> work) {
  return post_after(nullptr, delay, std::move(work));
}

media::MainThread::DelayedId QtMainThread::post_after(const void* target, std::chrono::milliseconds delay,
                                                      std::function<void()> work) {
  const DelayedId id = ++last_delayed_;
  auto* timer = new QTimer(this);  // owned by this object; deleted when it fired or was cancelled
  timer->setSingleShot(true);
  connect(timer, &QTimer::timeout, this, [this, id, work = std::move(work)] { run_delayed(id, work); });
  delayed_.emplace(id, Delayed{timer, target});
  timer->start(delay);
  return id;
}

void QtMainThread::run_delayed(DelayedId id, const std::function<void()>& work) {
  const auto found = delayed_.find(id);
  if (found == delayed_.end()) return;
  found->second.timer->deleteLater();
  delayed_.erase(found);
  work();
}

void QtMainThread::cancel_delayed(DelayedId id) {
  const auto found = delayed_.find(id);
  if (found == delayed_.end()) return;
  delete found->second.timer;
  delayed_.erase(found);
}

void QtMainThread::cancel_delayed_for(const void* target) {
  for (auto it = delayed_.begin(); it != delayed_.end();) {
    if (it->second.target == target) {
      delete it->second.timer;
      it = delayed_.erase(it);
    } else {
      ++it;
    }
  }
}

bool QtMainThread::run_and_wait(std::function<void()> work) {
  if (QThread::currentThread() == thread()) {
    work();
    return true;
  }
  auto waiting = std::make_shared<Waiting>();
  {
    std::lock_guard lock(quit_mutex_);
    if (quitting_) return false;
  }
  post([this, waiting, &work] {
    {
      std::lock_guard lock(quit_mutex_);
      if (waiting->state == Waiting::State::dropped) return;
      waiting->state = Waiting::State::running;
    }
    work();
    std::lock_guard lock(quit_mutex_);
    waiting->state = Waiting::State::done;
    quit_changed_.notify_all();
  });
  std::unique_lock lock(quit_mutex_);
  quit_changed_.wait(lock, [&] {
    return waiting->state == Waiting::State::done || (quitting_ && waiting->state == Waiting::State::queued);
  });
  if (waiting->state == Waiting::State::done) return true;
  waiting->state = Waiting::State::dropped;
  return false;
}

void QtMainThread::begin_quit() {
  std::lock_guard lock(quit_mutex_);
  quitting_ = true;
  quit_changed_.notify_all();
}

}  // namespace platform
