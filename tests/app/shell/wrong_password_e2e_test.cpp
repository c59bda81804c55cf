// A wrong password, as a person meets it: the program under Xvfb with one account at kamailio whose password in the
// keyring (gnome-keyring on the program's session bus, beside python3-dbusmock's notification daemon) is not the one
// kamailio knows.
//
// - The REGISTER is challenged, resent once with the credentials, and refused (RFC 3261 22.2): the failure is shown
//   in a notice with kamailio's answer, the light stays off, and kamailio answers no further REGISTER with 401 (it
//   counts the 401s it sent). The stack's own timers past the refusal are shown by the stack's tests on its clock.
#include <cstdlib>

#include "peers/run_program.h"
#include "platform/secret_store.h"
#include "program_fixture.h"

namespace {

using namespace shell_test;

constexpr char kKamailiosPassword[] = "alices-password";
constexpr char kKeyringsPassword[] = "not-alices-password";

// The 401s kamailio sent, as its stateless-reply statistics count them; -1 when it does not say.
int challenges_sent(const peers::Kamailio& kamailio) {
  const std::string stats = kamailio.rpc("sl.stats");
  const size_t at = stats.find("401:");
  return at == std::string::npos ? -1 : std::atoi(stats.c_str() + at + 4);
}

class WrongPasswordEndToEnd : public Tavrinolex {
 protected:
  void SetUp() override {
    peers::KamailioOptions options;
    options.accounts = {{"alice", kKamailiosPassword}};
    kamailio_ = peers::Kamailio::start(options);
    ASSERT_NE(kamailio_, nullptr);
    start_keyring();
    // This process's secret store then talks to the program's keyring.
    setenv("DBUS_SESSION_BUS_ADDRESS", notices_.address().c_str(), 1);
    const QString address = QStringLiteral("127.0.0.1:%1").arg(kamailio_->port());
    ASSERT_TRUE(platform::SecretStore().store_password(address, QStringLiteral("alice"), kKeyringsPassword));
    QJsonObject account = alice_at(kamailio_->port()).first().toObject();
    account.insert("password", QJsonObject{{"$data", QString::fromLatin1(QByteArray("secret-store").toBase64())}});
    write_accounts({account});
  }

  void TearDown() override {
    if (keyring_ != nullptr) keyring_->stop();
  }

  void start_keyring() {
    const std::filesystem::path folder = home_.path() / "keyring";
    std::filesystem::create_directories(folder / "run");
    std::filesystem::permissions(folder / "run", std::filesystem::perms::owner_all);
    keyring_ = std::make_unique<peers::Process>(
        std::vector<std::string>{"env", "HOME=" + folder.string(), "XDG_DATA_HOME=" + (folder / "data").string(),
                                 "XDG_RUNTIME_DIR=" + (folder / "run").string(),
                                 "DBUS_SESSION_BUS_ADDRESS=" + notices_.address(), "sh", "-c",
                                 "printf tvx-test | exec gnome-keyring-daemon --foreground --components=secrets "
                                 "--unlock"},
        folder / "keyring.log");
    ASSERT_TRUE(wait_for(
        [&] {
          return peers::run_program({"dbus-send", "--bus=" + notices_.address(), "--print-reply",
                                     "--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
                                     "org.freedesktop.Secret.Service.ReadAlias", "string:default"})
                     .output.find("/collection/login") != std::string::npos;
        },
        10s));
  }

  std::unique_ptr<peers::Kamailio> kamailio_;
  std::unique_ptr<peers::Process> keyring_;
};

TEST_F(WrongPasswordEndToEnd, TheRefusedPasswordIsSentOnceShownAndNotSentAgain) {
  start();
  std::optional<std::string> window;
  ASSERT_TRUE(wait_for([&] { return (window = main_window()).has_value(); }, 20s)) << log();
  ASSERT_TRUE(wait_for([&] { return notices_.notice_with_picture("growlloggingerr.png").has_value(); }, 20s))
      << notices_.texts() << log();
  EXPECT_NE(notices_.notice_with_picture("growlloggingerr.png")->body.indexOf(QLatin1String("401")), -1)
      << notices_.texts();
  EXPECT_EQ(challenges_sent(*kamailio_), 2) << kamailio_->rpc("sl.stats");

  // The program's own retries after a 401 come at once: none may follow the refusal.
  EXPECT_FALSE(wait_for([&] { return challenges_sent(*kamailio_) > 2; }, 10s)) << kamailio_->rpc("sl.stats") << log();
  EXPECT_FALSE(is_green(pixel(*window, kLightCentre)));
  EXPECT_EQ(kamailio_->rpc("ul.dump").find("alice"), std::string::npos);
}

}  // namespace
