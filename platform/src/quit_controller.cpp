/*
 * Ends the application once a quit is requested, by a call or by SIGTERM or SIGINT, and
 * should_terminate_ agrees. The reply Now quits at once; Later leaves waiting_ set until
 * ReplyToShouldTerminate() settles it. Little is allowed inside a signal handler, so it only
 * writes a byte to a socket pair, and the notifier on the other end calls RequestQuit() from the
 * event loop.
 */
#include "platform/quit_controller.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>

namespace platform {

namespace {

int signal_pipe[2] = {-1, -1};

void on_quit_signal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(signal_pipe[1], &byte, 1);
}

}  // namespace

QuitController::QuitController(QObject* parent) : QObject(parent) {}

QuitController::~QuitController() = default;

void QuitController::RequestQuit() {
  if (waiting_ || terminating_) return;
  const TerminateReply reply = should_terminate_ ? should_terminate_() : TerminateReply::Now;
  if (reply == TerminateReply::Now) terminate();
  // Set only after should_terminate_ has returned: a reply given inside that callback finds
  // waiting_ false and is ignored.
  waiting_ = reply == TerminateReply::Later;
}

void QuitController::InstallSignalHandlers() {
  if (signal_notifier_ != nullptr || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signal_pipe) != 0) return;
  // A full socket must drop the byte, not block inside the signal handler; the bytes already
  // queued still request the quit.
  fcntl(signal_pipe[1], F_SETFL, O_NONBLOCK);
  signal_notifier_ = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, this);
  connect(signal_notifier_, &QSocketNotifier::activated, this, [this] {
    char byte = 0;
    [[maybe_unused]] const ssize_t got = read(signal_pipe[0], &byte, 1);
    RequestQuit();
  });
  struct sigaction action {};
  action.sa_handler = on_quit_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

void QuitController::ReplyToShouldTerminate(bool terminate_now) {
  if (!waiting_) return;
  waiting_ = false;
  if (terminate_now) terminate();
}

void QuitController::terminate() {
  if (terminating_) return;
  terminating_ = true;
  Q_EMIT WillTerminate();
  QCoreApplication::exit(0);
}

}  // namespace platform
