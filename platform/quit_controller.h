// The application's quit requests (close button, quit command, SIGTERM and SIGINT) asked of one decision, with an
// answer that may come later. Main thread only; made after the application object.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace platform {

class QuitController : public QObject {
  Q_OBJECT

 public:
  enum class TerminateReply { Now, Later, Cancel };

  explicit QuitController(QObject* parent = nullptr);
  ~QuitController() override;

  void SetShouldTerminate(std::function<TerminateReply()> decide) { should_terminate_ = std::move(decide); }
  // Asks the decision; Now ends the application, Later waits for ReplyToShouldTerminate.
  void RequestQuit();
  // SIGTERM and SIGINT become quit requests (through a self-pipe read by the loop).
  void InstallSignalHandlers();
  // The later answer: true ends the application, false keeps it running.
  void ReplyToShouldTerminate(bool terminate);

 Q_SIGNALS:
  // Once, right before the loop is left with status 0.
  void WillTerminate();

 private:
  void terminate();

  std::function<TerminateReply()> should_terminate_;
  bool waiting_ = false;
  bool terminating_ = false;
  QSocketNotifier* signal_notifier_ = nullptr;
};

}  // namespace platform
