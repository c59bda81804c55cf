// The SIP manager through system sleep and wake, with python3-dbusmock's logind on a private bus and a real kamailio.
//
// Scenarios: before sleep every logged-in account is un-registered, and kamailio has dropped its binding before the
// sleep inhibitor goes; after the wake the accounts register again (Start runs 15 s later).
#include <gtest/gtest.h>

#include "engine/calls/main_looper.h"
#include "logind_mock.h"
#include "nsip_fixture.h"
#include "peers/kamailio.h"
#include "platform/sleep_watch.h"

namespace phone {
namespace {

class NsipSleep : public phone_test::NsipFixture {
 protected:
  void SetUp() override {
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse");
    engine::set_listen_address("127.0.0.1");
  }
};

TEST_F(NsipSleep, UnregistersBeforeSleepAndRegistersAgainAfterWake) {
  auto kamailio = peers::Kamailio::start();
  ASSERT_NE(kamailio, nullptr);
  platform_test::LogindMock logind;
  NSIP& manager = make_manager({QVariantMap{
      {"user", "alice"}, {"address", QStringLiteral("127.0.0.1:%1").arg(kamailio->port())}, {"active", true}}});
  platform::SleepWatch watch(logind.bus());
  QObject::connect(&watch, &platform::SleepWatch::GoingToSleep, &manager, &NSIP::GoingToSleep);
  QObject::connect(&watch, &platform::SleepWatch::WakeUp, &manager, &NSIP::WakeUp);
  std::string bindings_before_release;
  QStringList inhibitors_before_release;
  QObject::connect(&watch, &platform::SleepWatch::GoingToSleep, [&] {
    bindings_before_release = kamailio->rpc("ul.dump");
    inhibitors_before_release = logind.inhibitors();
  });

  manager.Start();
  run_until([&] { return NSIP::LoggedServers().size() == 1; });
  ASSERT_EQ(NSIP::LoggedServers().size(), 1);
  ASSERT_NE(kamailio->rpc("ul.dump").find("alice"), std::string::npos);

  logind.prepare_for_sleep(true);
  run_until([&] { return !inhibitors_before_release.isEmpty() && logind.inhibitors().isEmpty(); });
  EXPECT_EQ(inhibitors_before_release, QStringList{QStringLiteral("sleep:delay")});
  EXPECT_EQ(bindings_before_release.find("alice"), std::string::npos) << bindings_before_release;
  EXPECT_TRUE(logind.inhibitors().isEmpty());

  logind.prepare_for_sleep(false);
  run_until([&] { return manager.Servers().isEmpty(); });
  EXPECT_TRUE(manager.Servers().isEmpty());
  run_until([&] { return NSIP::LoggedServers().size() == 1; }, std::chrono::seconds(40));
  EXPECT_EQ(NSIP::LoggedServers().size(), 1);
  EXPECT_NE(kamailio->rpc("ul.dump").find("alice"), std::string::npos);
}

}  // namespace
}  // namespace phone
