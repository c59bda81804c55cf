// The application's quit decision: every quit request (close button, quit command, SIGTERM, SIGINT) asks the
// should-terminate callback once; a "later" answer waits for ReplyToShouldTerminate, and the first yes ends the event
// loop after WillTerminate.
//
// Threads: made and used on the main thread; the signal handlers only write a byte to a pipe that the main loop reads.
// Owns nothing it hands out; the callback is kept by value.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

#include "common/unique_fd.h"

namespace platform {

class QuitController : public QObject {
  Q_OBJECT

 public:
  enum class TerminateReply { Now, Later, Cancel };

  explicit QuitController(QObject* parent = nullptr);
  // Restores the default actions of the signals it took over.
  ~QuitController() override;

  // The application's answer to a quit request; without one every request terminates at once.
  void SetShouldTerminate(std::function<TerminateReply()> ask);
  // Turns SIGTERM and SIGINT into RequestQuit on the main loop. One controller of the process may hold them; returns
  // false (and logs) when the pipe cannot be made or another controller holds them.
  bool InstallSignalHandlers();

  // Asks the callback, unless a "later" answer is still pending or the application is terminating.
  void RequestQuit();
  // Answers the pending "later": true terminates, false keeps running. Does nothing without a pending request.
  void ReplyToShouldTerminate(bool terminate);

  bool QuitPending() const { return pending_; }

 Q_SIGNALS:
  // Once, right before the event loop is told to exit with 0.
  void WillTerminate();

 private:
  void read_signal_pipe();
  void terminate();

  std::function<TerminateReply()> ask_;
  bool pending_ = false;
  bool terminating_ = false;
  bool holds_signals_ = false;
  tvx::UniqueFd pipe_read_;
  tvx::UniqueFd pipe_write_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace platform
