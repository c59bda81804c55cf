// The user's texts through the real SIP manager, relayed by kamailio to a SIPp that answers each MESSAGE in turn
// (RFC 3428: a final answer per MESSAGE, each re-send a request of its own).
//
// Scenarios, as a table:
// - 480, 480, 200: three MESSAGEs, the re-sends logged with 1 and 2, one sent row and no error row;
// - 480 three times: three MESSAGEs, then an error row ending " (Temporarily Unavailable)";
// - 403 Forbidden: one MESSAGE and the error row at once;
// - the stack's lock held through every try of the request layer: an error row and no MESSAGE.
#include <gtest/gtest.h>

#include <fstream>

#include "contacts/SMS/nall_sms.h"
#include "engine/calls/main_looper.h"
#include "nsip_fixture.h"
#include "peers/kamailio.h"
#include "peers/sip_text.h"
#include "peers/sipp.h"
#include "peers/temp_dir.h"
#include "peers/udp_peer.h"
#include "phone/corrected_number.h"
#include "phone/nserver.h"
#include "phone/nsip_commands.h"
#include "sipua/sipua.h"

namespace contacts {
namespace {

using namespace std::chrono_literals;

struct Case {
  const char* status;
  int refusals;
  int messages;
  std::vector<int> rows;
  const char* error_ends;
};

// The log lines written while it lives.
class LogLines {
 public:
  LogLines() {
    lines().clear();
    previous_ =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { lines().append(text); });
  }
  ~LogLines() { qInstallMessageHandler(previous_); }
  static QStringList& lines() {
    static QStringList recorded;
    return recorded;
  }

 private:
  QtMessageHandler previous_;
};

class SendingSipp : public phone_test::NsipFixture {
 protected:
  void SetUp() override {
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse");
    engine::set_listen_address("127.0.0.1");
    kamailio_ = peers::Kamailio::start();
    ASSERT_NE(kamailio_, nullptr);
    NAllSMS::Services services;
    services.path = QString::fromStdString((dir_.path() / "SMS.dat").string());
    services.send = [](const QString& number, const QByteArray& text, const QString& account) {
      return phone::NSIPCommands::SendMessage(number, text.constData(), 0, account);
    };
    services.corrected_number = [this](const QString& number) { return phone::CorrectedNumber(number, *defaults_); };
    services.logged_addresses = [] {
      QStringList addresses;
      for (const phone::ServerPtr& server : phone::NSIP::LoggedServers()) addresses.append(server->text("address"));
      return addresses;
    };
    services.is_logged_account = [](const QString& text) {
      for (const phone::ServerPtr& server : phone::NSIP::LoggedServers())
        if (server->isEqualTo(QVariant(text))) return true;
      return false;
    };
    history_ = std::make_unique<NAllSMS>(services);
    messages_seam_ = history_.get();
    make_manager({QVariantMap{{"user", "alice"}, {"address", address()}, {"active", true}}});
    manager_->Start();
    announce_loopback();
    run_until([] { return phone::NSIP::LoggedServers().size() == 1; });
    ASSERT_EQ(phone::NSIP::LoggedServers().size(), 1);
    history_->LoggingChangeNotification();
  }

  QString address() const { return QStringLiteral("127.0.0.1:%1").arg(kamailio_->port()); }

  // SIPp answering with the case's statuses, registered at kamailio as the user.
  std::unique_ptr<peers::Sipp> start_sipp(const Case& c, const std::string& user) {
    std::ifstream in(std::string(TVX_SMS_SCENARIOS) + "/message_answers.xml");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const auto& [mark, value] :
         {std::pair<std::string, std::string>{"@refusals@", std::to_string(c.refusals)}, {"@status@", c.status}})
      for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
        text.replace(at, mark.size(), value);
    const auto scenario = dir_.path() / "message_answers.xml";
    std::ofstream(scenario) << text;
    auto sipp = std::make_unique<peers::Sipp>(
        std::vector<std::string>{"-sf", scenario.string(), "-m", std::to_string(c.messages), "-nostdin", "-timeout",
                                 "30s", "-timeout_error", "-trace_msg", "-message_file", messages_file().string()},
        dir_.path() / "sipp.log");
    const std::string aor = "sip:" + user + "@" + address().toStdString();
    const std::string contact = "sip:" + user + "@127.0.0.1:" + std::to_string(sipp->port());
    registrar_peer_.send_to(
        kamailio_->port(),
        peers::sip_message(
            {"REGISTER sip:" + address().toStdString() + " SIP/2.0",
             "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(registrar_peer_.port()) + ";branch=z9hG4bK-sipp-reg;rport",
             "From: <" + aor + ">;tag=reg", "To: <" + aor + ">", "Call-ID: register-" + user, "CSeq: 1 REGISTER",
             "Max-Forwards: 70", "Contact: <" + contact + ">", "Expires: 300"}));
    const auto answer = registrar_peer_.receive_matching(
        10s, [](const peers::Datagram& datagram) { return peers::status_code(datagram.bytes) >= 200; });
    if (!answer || peers::status_code(answer->bytes) != 200) return nullptr;
    return sipp;
  }

  std::filesystem::path messages_file() const { return dir_.path() / "sipp_messages.log"; }

  std::vector<int> shown_types() const {
    std::vector<int> types;
    for (int row = 0; row < history_->messages().rowCount(); ++row)
      types.push_back(history_->messages().message(row).type);
    return types;
  }

  peers::TempDir dir_{"tvx-sms-sipp-"};
  std::unique_ptr<peers::Kamailio> kamailio_;
  std::unique_ptr<NAllSMS> history_;
  peers::UdpPeer registrar_peer_;
  int users_ = 0;
};

TEST_F(SendingSipp, FailedTextsAreSentAgainAtMostTwice) {
  const std::vector<Case> cases = {
      {"480 Temporarily Unavailable", 2, 3, {kSmsSent}, nullptr},
      {"480 Temporarily Unavailable", 3, 3, {kSmsSent, kSmsError}, " (Temporarily Unavailable)"},
      {"403 Forbidden", 1, 1, {kSmsSent, kSmsError}, " (Forbidden)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.status) + " x" + std::to_string(c.refusals));
    LogLines log;
    // A user of its own: an earlier SIPp's binding would take the MESSAGEs too.
    const std::string user = "sipp" + std::to_string(++users_);
    auto sipp = start_sipp(c, user);
    ASSERT_NE(sipp, nullptr);
    const int row = history_->AddUser(QString::fromStdString(user), {}, address());
    ASSERT_GE(row, 0);
    ASSERT_TRUE(history_->Send(QStringLiteral("are you there?")));
    run_until([&] { return !sipp->running(); }, 20s);
    EXPECT_FALSE(sipp->running()) << "SIPp got fewer MESSAGEs than " << c.messages;
    // The last answer is handled once the main loop has run it.
    run_until([&] { return shown_types() == c.rows; }, 5s);
    EXPECT_EQ(shown_types(), c.rows);
    if (c.error_ends != nullptr)
      EXPECT_TRUE(
          history_->messages().message(history_->messages().rowCount() - 1).msg.endsWith(QLatin1String(c.error_ends)));
    const bool resent = c.messages > 1;
    EXPECT_EQ(log.lines().contains(QStringLiteral("Trying to send SMS again (1).")), resent);
    EXPECT_EQ(log.lines().contains(QStringLiteral("Trying to send SMS again (2).")), resent);
    history_->RemoveSelected();
  }
}

TEST_F(SendingSipp, ATextTheLockedStackCannotTakeBecomesAnErrorRowUnsent) {
  auto sipp = start_sipp({"200 OK", 0, 1, {}, nullptr}, "locked");
  ASSERT_NE(sipp, nullptr);
  history_->AddUser(QStringLiteral("locked"), {}, address());
  // Held by this thread: every try of the request layer finds it busy.
  ASSERT_EQ(sipua::sipua_lock(), 0);
  const bool tried = history_->Send(QStringLiteral("never sent"));
  sipua::sipua_unlock();
  ASSERT_TRUE(tried);
  EXPECT_EQ(shown_types(), std::vector<int>{kSmsError});
  ASSERT_TRUE(history_->Send(QStringLiteral("sent once free")));
  run_until([&] { return !sipp->running(); }, 20s);
  ASSERT_FALSE(sipp->running());
  std::ifstream in(messages_file());
  const std::string seen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(seen.find("never sent"), std::string::npos);
  EXPECT_NE(seen.find("sent once free"), std::string::npos) << seen;
  EXPECT_EQ(shown_types(), (std::vector<int>{kSmsError, kSmsSent}));
}

}  // namespace
}  // namespace contacts
