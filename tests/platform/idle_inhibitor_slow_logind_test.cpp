// The idle-sleep veto against a logind that is slow to answer: a stand-in on a private bus, served on a thread of its
// own, holds its answer to Inhibit until the test lets it go (or, so that a blocking caller cannot hang the test,
// until a few seconds have passed).
//
// Scenarios: while logind holds its answer the main loop goes on handling a timer and a key event, and the inhibitor
// is held once the answer comes; calls that end before the answer give the inhibitor back (logind sees its
// descriptor closed) and nothing is logged as held.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QKeyEvent>
#include <QThread>
#include <QTimer>
#include <filesystem>
#include <mutex>
#include <optional>

#include "peers/temp_dir.h"
#include "platform/idle_inhibitor.h"
#include "private_bus.h"
#include "secret_service.h"

namespace platform {
namespace {

using platform_test::run_events_until;

constexpr int kSelfAnswerMs = 5000;

// logind's Inhibit, answered with the write end of a pipe whose read end the test watches.
class SlowLogind : public QDBusVirtualObject {
 public:
  explicit SlowLogind(const QDBusConnection& bus) : bus_(bus) {
    if (pipe2(pipe_, O_CLOEXEC) != 0) pipe_[0] = pipe_[1] = -1;
  }
  ~SlowLogind() override {
    for (int end : pipe_)
      if (end >= 0) close(end);
  }

  QString introspect(const QString& /*path*/) const override { return {}; }

  // On the stand-in's own thread.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& /*connection*/) override {
    if (message.member() != QLatin1String("Inhibit")) return false;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      held_ = message;
      asked_with_ = message.arguments().value(0).toString() + ':' + message.arguments().value(3).toString();
    }
    QTimer::singleShot(kSelfAnswerMs, this, [this] { answer(); });
    return true;
  }

  // Sends the held answer; any thread.
  void answer() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!held_.has_value()) return;
    bus_.send(held_->createReply(QVariant::fromValue(QDBusUnixFileDescriptor(pipe_[1]))));
    held_.reset();
    close(pipe_[1]);
    pipe_[1] = -1;
    answered_ = true;
  }

  QString asked_with() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return asked_with_;
  }
  bool answered() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return answered_;
  }
  // Whether every copy of the handed-out descriptor is closed.
  bool given_back() const {
    pollfd read_end{pipe_[0], POLLIN, 0};
    return poll(&read_end, 1, 0) == 1 && (read_end.revents & POLLHUP) != 0;
  }

 private:
  QDBusConnection bus_;
  int pipe_[2] = {-1, -1};
  mutable std::mutex mutex_;
  std::optional<QDBusMessage> held_;
  QString asked_with_;
  bool answered_ = false;
};

// Counts the key presses it is sent.
class KeyCatcher : public QObject {
 public:
  int presses = 0;

 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::KeyPress) ++presses;
    return QObject::event(event);
  }
};

class SlowLogindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_test::ensure_application();
    standin_bus_ = QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), QStringLiteral("tvx-logind"));
    our_bus_ = QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), QStringLiteral("tvx-caller"));
    ASSERT_TRUE(standin_bus_.isConnected());
    ASSERT_TRUE(our_bus_.isConnected());
    ASSERT_TRUE(standin_bus_.registerService(QStringLiteral("org.freedesktop.login1")));
    standin_thread_.start();
    logind_ = std::make_unique<SlowLogind>(standin_bus_);
    logind_->moveToThread(&standin_thread_);
    ASSERT_TRUE(standin_bus_.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), logind_.get()));
  }

  void TearDown() override {
    standin_bus_.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
    standin_thread_.quit();
    standin_thread_.wait();
    logind_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("tvx-logind"));
    QDBusConnection::disconnectFromBus(QStringLiteral("tvx-caller"));
  }

  peers::TempDir folder_{"tvx-slow-logind-"};
  platform_test::PrivateBus bus_{folder_.path()};
  QDBusConnection standin_bus_{QString()};
  QDBusConnection our_bus_{QString()};
  QThread standin_thread_;
  std::unique_ptr<SlowLogind> logind_;
};

TEST_F(SlowLogindTest, TheMainLoopHandlesTimersAndKeysWhileLogindHoldsItsAnswer) {
  IdleInhibitor inhibitor(our_bus_);
  inhibitor.SetCallsActive(1);

  bool timer_fired = false;
  QTimer::singleShot(0, [&] { timer_fired = true; });
  KeyCatcher keys;
  QCoreApplication::postEvent(&keys, new QKeyEvent(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, QStringLiteral("1")));
  run_events_until([&] { return timer_fired && keys.presses == 1 && !logind_->asked_with().isEmpty(); });
  ASSERT_TRUE(timer_fired);
  ASSERT_EQ(keys.presses, 1);
  EXPECT_EQ(logind_->asked_with(), QStringLiteral("idle:block"));
  EXPECT_FALSE(logind_->answered()) << "the main loop waited for logind";
  EXPECT_FALSE(inhibitor.HoldsInhibitor());

  logind_->answer();
  run_events_until([&] { return inhibitor.HoldsInhibitor(); });
  EXPECT_TRUE(inhibitor.HoldsInhibitor());
  EXPECT_FALSE(logind_->given_back());
  inhibitor.SetCallsActive(0);
  run_events_until([&] { return logind_->given_back(); });
  EXPECT_TRUE(logind_->given_back());
}

TEST_F(SlowLogindTest, CallsThatEndBeforeTheAnswerGiveTheInhibitorBack) {
  IdleInhibitor inhibitor(our_bus_);
  inhibitor.SetCallsActive(1);
  run_events_until([&] { return !logind_->asked_with().isEmpty(); });
  ASSERT_FALSE(logind_->asked_with().isEmpty());
  inhibitor.SetCallsActive(0);

  logind_->answer();
  run_events_until([&] { return logind_->given_back(); });
  EXPECT_TRUE(logind_->given_back());
  EXPECT_FALSE(inhibitor.HoldsInhibitor());
}

}  // namespace
}  // namespace platform
