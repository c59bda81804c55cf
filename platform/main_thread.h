// media::MainThread over the Qt event loop of the application object.
//
// post and run_and_wait are callable from any thread; post_after, cancel_delayed, cancel_delayed_for and begin_quit
// on the main thread only. The object lives on the main thread, made after the application object.
#pragma once

#include <QObject>
#include <condition_variable>
#include <map>
#include <mutex>

#include "engine/main_thread.h"

class QTimer;

namespace platform {

class QtMainThread final : public QObject, public media::MainThread {
  Q_OBJECT

 public:
  explicit QtMainThread(QObject* parent = nullptr);
  ~QtMainThread() override;

  // Queued on the loop, in the order of each posting thread; never waits.
  void post(std::function<void()> work) override;
  // A single-shot timer; work delayed for no target.
  DelayedId post_after(std::chrono::milliseconds delay, std::function<void()> work) override;
  // Delayed work kept for `target` (any address naming the object the work belongs to), so that cancel_delayed_for
  // drops all of it at once.
  DelayedId post_after(const void* target, std::chrono::milliseconds delay, std::function<void()> work);
  void cancel_delayed(DelayedId id) override;
  void cancel_delayed_for(const void* target);
  // Runs on the main thread at once; from another thread it waits for the loop. Once begin_quit was called, or
  // when it is called while the work waits, the work that has not started is dropped and the answer is false.
  bool run_and_wait(std::function<void()> work) override;

  // The loop takes no more waiting work: every waiting run_and_wait returns false, and so do all later ones.
  void begin_quit();

 private:
  struct Waiting;
  struct Delayed {
    QTimer* timer;
    const void* target;
  };
  void run_delayed(DelayedId id, const std::function<void()>& work);

  std::map<DelayedId, Delayed> delayed_;  // main thread only
  DelayedId last_delayed_ = 0;

  std::mutex quit_mutex_;
  std::condition_variable quit_changed_;
  bool quitting_ = false;  // guarded by quit_mutex_
};

}  // namespace platform
