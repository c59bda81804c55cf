// The quit decision over a real event loop in a child process (a gtest death test), driven by real signals.
//
// Scenarios: SIGTERM, SIGINT and a direct request each ask the callback once; "now" exits with 0 after one
// WillTerminate; "later" keeps running until a reply, where no keeps running and yes exits; a request while one is
// pending is not asked again; a second reply or one without a pending request does nothing; "cancel" keeps running.
#include "platform/quit_controller.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "secret_service.h"

namespace platform {
namespace {

using Reply = QuitController::TerminateReply;

// Steps, one every 100 ms: T SIGTERM, I SIGINT, q RequestQuit, y reply yes, n reply no, Y two yes replies at once.
struct QuitCase {
  const char* name;
  Reply answer;
  const char* steps;
  bool exits;
  int asks;
  int terminations;
};

constexpr QuitCase kCases[] = {
    {"SIGTERM answered now", Reply::Now, "T", true, 1, 1},
    {"SIGINT answered now", Reply::Now, "I", true, 1, 1},
    {"close button answered now", Reply::Now, "q", true, 1, 1},
    {"later, then no", Reply::Later, "Tn", false, 1, 0},
    {"later, then yes", Reply::Later, "Ty", true, 1, 1},
    {"two replies end it once", Reply::Later, "TY", true, 1, 1},
    {"a request while pending is not asked", Reply::Later, "TTIqy", true, 1, 1},
    {"asked again after a no", Reply::Later, "TnTy", true, 2, 1},
    {"a reply without a request does nothing", Reply::Later, "ynT", false, 1, 0},
    {"cancel keeps running", Reply::Cancel, "TI", false, 2, 0},
};

constexpr int kKeptRunning = 2;

// A signal reaches the controller through the event loop; it is handled within its own step, so that a loaded
// machine cannot let the next step's timer run first.
void raise_and_handle(int signal_number) {
  kill(getpid(), signal_number);
  QCoreApplication::processEvents();
}

void run_step(QuitController& controller, char step) {
  switch (step) {
    case 'T':
      raise_and_handle(SIGTERM);
      break;
    case 'I':
      raise_and_handle(SIGINT);
      break;
    case 'q':
      controller.RequestQuit();
      break;
    case 'n':
      controller.ReplyToShouldTerminate(false);
      break;
    case 'y':
      controller.ReplyToShouldTerminate(true);
      break;
    case 'Y':
      controller.ReplyToShouldTerminate(true);
      controller.ReplyToShouldTerminate(true);
      break;
    default:
      ADD_FAILURE() << "unknown step " << step;
  }
}

// The child's life: prints what happened and exits with 0 when the loop ended, kKeptRunning when it was still
// running a while after the last step.
[[noreturn]] void run_child(const QuitCase& quit_case) {
  int asks = 0;
  int terminations = 0;
  int exit_code = kKeptRunning;
  {
    int argc = 1;
    char name[] = "quit-child";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    QuitController controller;
    if (!controller.InstallSignalHandlers()) std::_Exit(3);
    controller.SetShouldTerminate([&] {
      ++asks;
      return quit_case.answer;
    });
    QObject::connect(&controller, &QuitController::WillTerminate, [&] { ++terminations; });
    const std::string steps = quit_case.steps;
    for (size_t i = 0; i < steps.size(); ++i) {
      QTimer::singleShot(static_cast<int>(100 * (i + 1)), &controller,
                         [&controller, step = steps[i]] { run_step(controller, step); });
    }
    QTimer::singleShot(static_cast<int>(100 * (steps.size() + 5)), [] { QCoreApplication::exit(kKeptRunning); });
    exit_code = application.exec();
  }
  std::fprintf(stderr, "asks=%d terminations=%d\n", asks, terminations);
  std::exit(exit_code);
}

TEST(QuitController, AsksOnceAndEndsTheLoopOnTheFirstYes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const QuitCase& quit_case : kCases) {
    SCOPED_TRACE(quit_case.name);
    const std::string expected =
        "asks=" + std::to_string(quit_case.asks) + " terminations=" + std::to_string(quit_case.terminations);
    EXPECT_EXIT(run_child(quit_case), testing::ExitedWithCode(quit_case.exits ? 0 : kKeptRunning), expected);
  }
}

TEST(QuitController, OnlyOneControllerHoldsTheSignals) {
  platform_test::ensure_application();
  QuitController first;
  QuitController second;
  EXPECT_TRUE(first.InstallSignalHandlers());
  EXPECT_FALSE(second.InstallSignalHandlers());
}

}  // namespace
}  // namespace platform
