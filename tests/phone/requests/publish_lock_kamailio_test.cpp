// The account's publication at a real kamailio with its presence modules (RFC 3903) when the stack's lock is busy
// just as the registration's answer wants to publish.
//
// Scenario: the lock, held by another thread through the few tries of the first PUBLISH, drops it and stores no
// contact; the registration's refresh then publishes, and with kamailio's longest publication of 20 s the next
// PUBLISH follows at nine tenths of it, 18 s, naming the first one's entity tag.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine/calls/main_looper.h"
#include "nsip_fixture.h"
#include "peers/kamailio.h"
#include "peers/sip_text.h"
#include "presence_stand_ins.h"

namespace phone {
namespace {

using namespace std::chrono_literals;

constexpr int kPublicationSeconds = 20;
constexpr int kBindingSeconds = 45;  // refreshed some 15 s after its REGISTER

struct TraceText : TraceTextSink {
  void clear() override { text.clear(); }
  void append(const QString& more) override { text += more; }
  QString text;
};

// The traced messages that start with the method's request line, oldest first, each up to its empty line.
std::vector<std::string> traced(const std::string& method) {
  TraceText trace;
  NTrace::LoadTextInto(trace);
  const std::string text = trace.text.toStdString();
  std::vector<std::string> found;
  for (size_t start = text.find(method + " sip:"); start != std::string::npos;
       start = text.find(method + " sip:", start + 1)) {
    const size_t end = std::min(text.find("\n\n", start), text.find("\r\n\r\n", start));
    found.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
  }
  return found;
}

// The address book seam as the registration's answer asks it, just before it publishes: the first time, another
// thread takes the stack's lock and keeps it for a second, well past the PUBLISH's tries.
class LockingBook : public phone_test::BookStandIn {
 public:
  ~LockingBook() override {
    if (holder_.joinable()) holder_.join();
  }
  QStringList SubscribedUsersForServer(const QString& address) const override {
    if (!holder_.joinable()) {
      std::promise<void> held;
      std::future<void> taken = held.get_future();
      holder_ = std::thread([&held] {
        sipua::sipua_lock();
        held.set_value();
        std::this_thread::sleep_for(1s);
        sipua::sipua_unlock();
      });
      taken.wait();
    }
    return BookStandIn::SubscribedUsersForServer(address);
  }

 private:
  mutable std::thread holder_;
};

class PublishLockKamailio : public phone_test::NsipFixture {
 protected:
  void SetUp() override {
    // The trace file, in the test's own caches folder, is where the sent requests are read back.
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((folder_.path() / "cache").string()));
    ASSERT_TRUE(NTrace::OpenTraceFile(true, 0));
    book_seam_ = &book_;
    kamailio_ = peers::Kamailio::start(
        {.max_expires = kBindingSeconds, .presence = true, .presence_max_expires = kPublicationSeconds});
    ASSERT_NE(kamailio_, nullptr);
    engine::set_listen_address("127.0.0.1");
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse");
  }
  void TearDown() override {
    NTrace::CloseTraceFile();
    qunsetenv("XDG_CACHE_HOME");
  }

  LockingBook book_;
  std::unique_ptr<peers::Kamailio> kamailio_;
};

TEST_F(PublishLockKamailio, APublishDroppedUnderTheLockIsSentByTheRegistrationsRefresh) {
  const QString address = QStringLiteral("127.0.0.1:%1").arg(kamailio_->port());
  NSIP& manager = make_manager({QVariantMap{{"user", "alice"}, {"address", address}, {"active", true}}});
  defaults_->set("advSendPub", true);
  manager.Start();
  announce_loopback();
  run_until([] { return NSIP::LoggedServers().size() == 1; });
  ASSERT_EQ(NSIP::LoggedServers().size(), 1);
  run_for(2s);
  ASSERT_TRUE(traced("PUBLISH").empty()) << traced("PUBLISH").front();
  EXPECT_TRUE(NSIP::LoggedServers().front()->text("pContact").isEmpty());
  ASSERT_EQ(traced("REGISTER").size(), 1u);

  run_until([] { return traced("REGISTER").size() >= 2 && !traced("PUBLISH").empty(); }, 40s);
  ASSERT_FALSE(traced("PUBLISH").empty()) << "REGISTERs: " << traced("REGISTER").size();
  EXPECT_EQ(peers::header_value(traced("PUBLISH").front(), "SIP-If-Match"), std::nullopt);
  EXPECT_FALSE(NSIP::LoggedServers().front()->text("pContact").isEmpty());

  const auto first = std::chrono::steady_clock::now();
  auto refreshes = [] {
    const std::vector<std::string> publishes = traced("PUBLISH");
    return std::count_if(publishes.begin(), publishes.end(), [](const std::string& publish) {
      return peers::header_value(publish, "SIP-If-Match").has_value();
    });
  };
  run_until([&] { return refreshes() > 0; }, 30s);
  const auto refreshed_after =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - first);
  ASSERT_GT(refreshes(), 0);
  // Timers never fire early, and the 600 s asked for would not bring one within the wait.
  EXPECT_GE(refreshed_after.count(), 15);
}

}  // namespace
}  // namespace phone
