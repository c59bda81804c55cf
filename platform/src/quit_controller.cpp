#include "platform/quit_controller.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QtDebug>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

namespace platform {

namespace {

constexpr std::array<int, 2> kQuitSignals = {SIGTERM, SIGINT};

// The write end for the signal handler; -1 while no controller holds the signals.
volatile sig_atomic_t signal_pipe = -1;

void on_quit_signal(int /*signal*/) {
  const int saved_errno = errno;
  const char byte = 1;
  // A full pipe already holds a pending request.
  [[maybe_unused]] const ssize_t written = ::write(signal_pipe, &byte, 1);
  errno = saved_errno;
}

void set_quit_signal_action(void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int quit_signal : kQuitSignals) sigaction(quit_signal, &action, nullptr);
}

}  // namespace

QuitController::QuitController(QObject* parent) : QObject(parent) {}

QuitController::~QuitController() {
  if (!holds_signals_) return;
  set_quit_signal_action(SIG_DFL);
  signal_pipe = -1;
}

void QuitController::SetShouldTerminate(std::function<TerminateReply()> ask) { ask_ = std::move(ask); }

bool QuitController::InstallSignalHandlers() {
  if (holds_signals_) return true;
  if (signal_pipe >= 0) {
    qWarning("QuitController: another controller holds the quit signals");
    return false;
  }
  std::array<int, 2> ends = {-1, -1};
  if (::pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
    qWarning("QuitController: no pipe for the quit signals: %s", strerror(errno));
    return false;
  }
  pipe_read_.reset(ends[0]);
  pipe_write_.reset(ends[1]);
  notifier_ = std::make_unique<QSocketNotifier>(pipe_read_.get(), QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &QuitController::read_signal_pipe);
  signal_pipe = pipe_write_.get();
  set_quit_signal_action(on_quit_signal);
  holds_signals_ = true;
  return true;
}

void QuitController::read_signal_pipe() {
  std::array<char, 64> bytes{};
  while (::read(pipe_read_.get(), bytes.data(), bytes.size()) > 0) {
  }
  RequestQuit();
}

void QuitController::RequestQuit() {
  if (pending_ || terminating_) return;
  const TerminateReply reply = ask_ ? ask_() : TerminateReply::Now;
  if (reply == TerminateReply::Now) {
    terminate();
  } else if (reply == TerminateReply::Later) {
    pending_ = true;
  }
}

void QuitController::ReplyToShouldTerminate(bool terminate_now) {
  if (!pending_) return;
  pending_ = false;
  if (terminate_now) terminate();
}

void QuitController::terminate() {
  if (terminating_) return;
  terminating_ = true;
  Q_EMIT WillTerminate();
  QCoreApplication::exit(0);
}

}  // namespace platform
