// The SMTP client against aiosmtpd on loopback (each mail read back from its Maildir with Python's email module) and
// against scripted relays:
//
// - the subject made from the comments (the 60-character cut, all but the last character, line ends as blanks) and
//   the text part of a crash report and of a support request;
// - attachments: "a\nb" keeps its doubled line ends, empty texts become the "not available" sentences, a trace with
//   a lone "." line and a "--simple_boundary--" line leaves the mail's three parts whole (RFC 5321 4.5.2, RFC 2046
//   5.1.1), non-ASCII comments are declared UTF-8 8bit;
// - STARTTLS when offered (the relay refuses mail without it), and no mail when the certificate names another host;
// - EHLO refused: the dialogue goes on with HELO;
// - failures: 250 to DATA, a silent relay (0.8 s), a listener whose backlog is full (the 5 s connect bound), no relay
//   set.
#include "app/CrashReport/smtp_client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QJsonObject>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "peers/tcp_peer.h"
#include "peers/temp_dir.h"
#include "smtp_server.h"

namespace {

using namespace std::chrono_literals;
using crashreport_test::SmtpServer;
using Clock = std::chrono::steady_clock;

// Drives app::CSMTPClient from outside and judges it by its result, its error text and what the
// other end took in. The SmtpToAiosmtpd and SmtpOverTls tests use a real server and read the
// stored mails back as JSON. The scripted tests play fixed replies over loopback, for refusals and
// silences that have to come at an exact point. relays_to builds the settings with one relay in
// both relay fields but different crash and support recipients, so the To address shows which kind
// of mail was sent.
app::MailRelays relays_to(const QString& relay) {
  return {relay, relay, QStringLiteral("crash@example.org"), QStringLiteral("support@example.org")};
}

// Takes the text by value because remove() edits in place. With the carriage returns gone, a
// doubled line end still shows as two "\n".
std::string without_cr(QString text) { return text.remove(QLatin1Char('\r')).toStdString(); }

// folder_ is declared before server_ because the server needs its path, and reverse destruction
// ends the server before the folder goes. Each test has its own fixture object, so it starts with
// a new server.
class SmtpToAiosmtpd : public ::testing::Test {
 protected:
  peers::TempDir folder_{"tvx-smtp-"};
  SmtpServer server_{folder_.path()};

  // Uses EXPECT throughout because the fatal ASSERT macros need a function returning void; an
  // empty object stands for a missing mail. It expects exactly one mail on the server, so a test
  // can call it only once.
  QJsonObject send_one(bool crash, const QString& report, const QString& trace, const QString& comments,
                       const QString& sender = QStringLiteral("user@example.org")) {
    app::CSMTPClient client(relays_to(server_.relay()));
    EXPECT_TRUE(client.SendMail(crash, report, trace, sender, QString(), comments)) << client.error().toStdString();
    QJsonArray mails = server_.mails();
    EXPECT_EQ(mails.size(), 1);
    return mails.isEmpty() ? QJsonObject() : mails.last().toObject();
  }
};

TEST_F(SmtpToAiosmtpd, SubjectAndTextPartFollowTheComments) {
  const QString sixty(60, QLatin1Char('x'));
  // The subject drops the last character of the comments and keeps at most 60 of the rest: 60
  // characters leave 59, and 61 leave 60. The same rule turns the default "No user comments" into
  // "No user comment". CR and LF each become a blank, so "\r\n" gives two, and "three!" loses its
  // "!".
  struct Case {
    bool crash;
    QString comments;
    QString subject;
    QString text_start;
  } cases[] = {
      {false, QString(), QStringLiteral("KWR (Tvx): (No user comment...)"), QStringLiteral("No user comments")},
      {false, sixty, QStringLiteral("KWR (Tvx): (") + sixty.left(59) + QStringLiteral("...)"), sixty},
      {false, sixty + QStringLiteral("y"), QStringLiteral("KWR (Tvx): (") + sixty + QStringLiteral("...)"),
       sixty + QStringLiteral("y")},
      {true, QStringLiteral("one\ntwo\r\nthree!"), QStringLiteral("CRASH (one two  three...)"),
       QStringLiteral("Project: tvxcla\none\ntwo\nthree!")},
      {true, QString(), QStringLiteral("CRASH (No user comment...)"), QStringLiteral("Project: tvxcla\n\n")},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.comments.toStdString());
    app::CSMTPClient client(relays_to(server_.relay()));
    ASSERT_TRUE(client.SendMail(one.crash, QStringLiteral("r"), QStringLiteral("t"), QStringLiteral("me@example.org"),
                                QString(), one.comments));
    // The cases share one server and the mails pile up, so the last one belongs to this case.
    const QJsonObject mail = server_.mails().last().toObject();
    EXPECT_EQ(mail["subject"].toString(), one.subject);
    EXPECT_EQ(mail["from"].toString(), QStringLiteral("me@example.org"));
    EXPECT_EQ(mail["to"].toString(), one.crash ? QStringLiteral("crash@example.org") : "support@example.org");
    const std::string text = without_cr(mail["parts"].toArray()[0].toObject()["text"].toString());
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(text.rfind(one.text_start.toStdString(), 0), 0U) << text;
    EXPECT_NE(text.find("Tavrinolex version: "), std::string::npos) << text;
    // Without comments the default phrase must be in a support text and missing from a crash text;
    // comparing the two booleans covers both.
    if (one.comments.isEmpty()) EXPECT_EQ(one.crash, text.find("No user comments") == std::string::npos);
  }
}

TEST_F(SmtpToAiosmtpd, AttachmentsKeepTheirLinesAndDefaults) {
  // A lone "\n" comes back as one line end, but the appended CR LF comes back as two, so "a\nb" is
  // expected as "a\nb\n\n". The "..two" line checks that leading dots survive the transfer in the
  // same number.
  struct Case {
    QString report;
    QString trace;
    QString report_text;
    QString trace_text;
  } cases[] = {
      // The CR LF appended to each attachment goes out doubled, as every CR and LF does.
      {QStringLiteral("a\nb"), QStringLiteral("x"), QStringLiteral("a\nb\n\n"), QStringLiteral("x\n\n")},
      {QString(""), QString(""), QStringLiteral("Tavrinolex CrashLog not available.\n\n"),
       QStringLiteral("Tavrinolex SIP trace not available.\n\n")},
      {QStringLiteral("r"), QStringLiteral("INVITE\n.\n--simple_boundary--\n..two\nend"), QStringLiteral("r\n\n"),
       QStringLiteral("INVITE\n.\n--simple_boundary--\n..two\nend\n\n")},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.trace.toStdString());
    app::CSMTPClient client(relays_to(server_.relay()));
    ASSERT_TRUE(client.SendMail(true, one.report, one.trace, QStringLiteral("me@example.org"), QString(), "c"));
    const QJsonObject mail = server_.mails().last().toObject();
    const QJsonArray parts = mail["parts"].toArray();
    // Fatal on purpose: parts[1] and parts[2] are indexed below and must exist.
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(mail["defects"].toInt(), 0);
    EXPECT_EQ(parts[1].toObject()["filename"].toString(), QStringLiteral("Tvx_Log.txt"));
    EXPECT_EQ(parts[2].toObject()["filename"].toString(), QStringLiteral("Tvx_TraceLog.txt"));
    EXPECT_EQ(without_cr(parts[1].toObject()["text"].toString()), one.report_text.toStdString());
    EXPECT_EQ(without_cr(parts[2].toObject()["text"].toString()), one.trace_text.toStdString());
  }
}

// Both texts are null and the mail is a support request, so no attachment is made; the crash mail
// above with empty texts still carries three parts.
TEST_F(SmtpToAiosmtpd, SupportRequestWithoutAttachmentsHasTheTextPartOnly) {
  const QJsonObject mail = send_one(false, QString(), QString(), QStringLiteral("help"));
  EXPECT_EQ(mail["parts"].toArray().size(), 1);
}

TEST_F(SmtpToAiosmtpd, NonAsciiCommentsAreDeclaredUtf8) {
  const QString comments = QStringLiteral("Anruf bricht ab, grüße");
  const QJsonObject mail = send_one(false, "r", "t", comments);
  const QJsonObject text = mail["parts"].toArray()[0].toObject();
  EXPECT_EQ(text["charset"].toString(), QStringLiteral("utf-8"));
  EXPECT_EQ(text["encoding"].toString(), QStringLiteral("8bit"));
  EXPECT_TRUE(text["text"].toString().startsWith(comments));
  // The comments are 22 characters, below the 60-character cut, so only the final "e" is lost. The
  // server's side must give the subject back with its umlaut decoded.
  EXPECT_EQ(mail["subject"].toString(), QStringLiteral("KWR (Tvx): (") + comments.chopped(1) + "...)");
}

TEST_F(SmtpToAiosmtpd, UnsafeSenderBecomesUnknown) {
  // An empty sender, one whose line break would start a second SMTP command, and one with a stray
  // "<". Each must be replaced both in the From header and in the sender given to the relay.
  for (const QString& sender : {QStringLiteral(""), QStringLiteral("a@b>\r\nRCPT TO:<x@y"), QStringLiteral("<a@b")}) {
    SCOPED_TRACE(sender.toStdString());
    app::CSMTPClient client(relays_to(server_.relay()));
    ASSERT_TRUE(client.SendMail(true, "r", "t", sender, QString(), "c"));
    const QJsonObject mail = server_.mails().last().toObject();
    EXPECT_EQ(mail["from"].toString(), QStringLiteral("unknown_sender"));
    EXPECT_EQ(mail["mail_from"].toString(), QStringLiteral("unknown_sender"));
  }
}

class SmtpOverTls : public ::testing::Test {
 protected:
  // OpenSSL reads this variable in place of its default CA file, so certificates that chain to the
  // folder's ca.pem can be verified. It applies to the whole process, hence the unset in TearDown.
  void SetUp() override { ::setenv("SSL_CERT_FILE", (folder_.path() / "ca.pem").c_str(), 1); }
  void TearDown() override { ::unsetenv("SSL_CERT_FILE"); }
  peers::TempDir folder_{"tvx-smtp-tls-"};
};

TEST_F(SmtpOverTls, MailGoesOverStarttls) {
  // Without --no-requiretls the relay refuses MAIL before STARTTLS: a delivered mail went over TLS.
  SmtpServer server(folder_.path(), crashreport_test::MakeCertificate(folder_.path(), "localhost"));
  // The client must connect by the name "localhost", since that is the name the certificate
  // carries.
  app::CSMTPClient client(relays_to(server.relay(QStringLiteral("localhost"))));
  ASSERT_TRUE(client.SendMail(true, "report", "trace", "me@example.org", QString(), "c"))
      << client.error().toStdString();
  ASSERT_EQ(server.mails().size(), 1);
}

TEST_F(SmtpOverTls, CertificateForAnotherNameSendsNothing) {
  SmtpServer server(folder_.path(), crashreport_test::MakeCertificate(folder_.path(), "other.example"));
  app::CSMTPClient client(relays_to(server.relay(QStringLiteral("localhost"))));
  EXPECT_FALSE(client.SendMail(true, "report", "trace", "me@example.org", QString(), "c"));
  // Asks for the reason too, so that a failure from some other cause does not pass as a
  // certificate check.
  EXPECT_TRUE(client.error().contains(QStringLiteral("certificate"))) << client.error().toStdString();
  EXPECT_EQ(server.mails().size(), 0);
}

// A relay that answers each expected text with its reply, in order; an empty reply says nothing.
struct Step {
  // The text to wait for before replying; empty means reply at once, as for the greeting, where
  // the relay speaks first.
  std::string expect;
  std::string reply;
};

// Serves one connection on its own thread. That thread writes received_ and closed_ without a
// lock, so the join in finish() is what makes them readable from the test.
class ScriptedRelay {
 public:
  explicit ScriptedRelay(std::vector<Step> script) : script_(std::move(script)) {
    thread_ = std::thread([this] { run(); });
  }
  // run() uses the members until it ends, and destroying a joinable std::thread terminates the
  // program, so the join has to happen here at the latest.
  ~ScriptedRelay() { finish(); }
  uint16_t port() const { return listener_.port(); }
  // What the client sent, and whether it closed the connection at the end; valid after finish().
  const std::string& received() const { return received_; }
  bool closed() const { return closed_; }
  // The joinable() check allows a second call: tests call this before reading the results, and the
  // destructor calls it again.
  void finish() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  // If an expected text does not come, the remaining steps are dropped but the close and the
  // received bytes are still recorded. If no client connects, received_ stays empty and closed_
  // false.
  void run() {
    std::optional<peers::TcpPeer> peer = listener_.accept(5s);
    if (!peer) return;
    for (const Step& step : script_) {
      if (!step.expect.empty() && !peer->receive_until(step.expect, 5s)) break;
      if (!step.reply.empty()) peer->send(step.reply);
    }
    closed_ = peer->closed_within(3s);
    received_ = peer->received();
  }

  peers::TcpListener listener_;
  std::vector<Step> script_;
  std::string received_;
  bool closed_ = false;
  std::thread thread_;
};

app::MailRelays relays_to(uint16_t port) { return relays_to(QStringLiteral("127.0.0.1:%1").arg(port)); }

TEST(SmtpScriptedRelay, EhloRefusedFallsBackToHelo) {
  // The expected texts are whole command lines, so they fix the spelling and order of the
  // dialogue. A different command gets no reply, and the mail fails. The HELO reply has two lines,
  // "250-" and then "250 ", and the client must read both before going on.
  ScriptedRelay relay({{"", "220 hi\r\n"},
                       {"EHLO helo\r\n", "500 what\r\n"},
                       {"HELO helo\r\n", "250-hello\r\n250 there\r\n"},
                       {"MAIL FROM: <me@example.org>\r\n", "250 ok\r\n"},
                       {"RCPT TO: <crash@example.org>\r\n", "250 ok\r\n"},
                       {"DATA\r\n", "354 go\r\n"},
                       {"\r\n.\r\n", "250 taken\r\n"},
                       {"QUIT\r\n", "221 bye\r\n"}});
  app::CSMTPClient client(relays_to(relay.port()));
  EXPECT_TRUE(client.SendMail(true, "r", "t", "me@example.org", QString(), "c")) << client.error().toStdString();
  relay.finish();
  // Checked separately because a successful SendMail does not show that QUIT was sent.
  EXPECT_NE(relay.received().find("QUIT\r\n"), std::string::npos);
}

TEST(SmtpScriptedRelay, FailuresEndTheMail) {
  // In the first case 250 is a success code, but DATA needs 354 before the text may follow. The
  // silent relay has an empty script: it accepts the connection and sends nothing.
  struct Case {
    const char* name;
    std::vector<Step> script;
    std::string error_part;
  } cases[] = {
      {"250 to DATA",
       {{"", "220 hi\r\n"},
        {"EHLO", "250 ok\r\n"},
        {"MAIL FROM", "250 ok\r\n"},
        {"RCPT TO", "250 ok\r\n"},
        {"DATA\r\n", "250 ok\r\n"}},
       "DATA"},
      {"silent relay", {}, "did not answer"},
      {"greeting refused", {{"", "554 go away\r\n"}}, "554 go away"},
  };
  for (Case& one : cases) {
    SCOPED_TRACE(one.name);
    ScriptedRelay relay(one.script);
    app::CSMTPClient client(relays_to(relay.port()));
    const auto start = Clock::now();
    EXPECT_FALSE(client.SendMail(true, "r", "t", "me@example.org", QString(), "c"));
    // The silent relay keeps the connection for up to 3 s while it waits for the close, so ending
    // sooner shows that the client gave up by itself.
    EXPECT_LT(Clock::now() - start, 3s);
    EXPECT_NE(client.error().toStdString().find(one.error_part), std::string::npos) << client.error().toStdString();
    relay.finish();
    // The client object is still alive here, so the close must come from the failed SendMail and
    // not from its destructor.
    EXPECT_TRUE(relay.closed());
  }
}

TEST(SmtpScriptedRelay, FullBacklogFailsWithinTheConnectBound) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so bind picks a free one and getsockname reads it back for the client.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Linux still queues a connection with a backlog of 0, so the test needs fillers before the
  // queue is full.
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  // Connections nobody accepts fill the queue; the kernel then drops further connection requests.
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, because a blocking connect to the full queue would hang the test itself.
    fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    // In progress or queued: either way it takes a place in the backlog.
    (void)::connect(fillers.back(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  // Lets the fillers' handshakes settle, so that the queue is full before the client tries.
  std::this_thread::sleep_for(100ms);
  app::CSMTPClient client(relays_to(ntohs(address.sin_port)));
  const auto start = Clock::now();
  EXPECT_FALSE(client.SendMail(true, "r", "t", "me@example.org", QString(), "c"));
  // The 5 s connect bound plus 2 s of slack.
  EXPECT_LT(Clock::now() - start, 7s);
  EXPECT_TRUE(client.error().contains(QStringLiteral("in time"))) << client.error().toStdString();
  for (int fd : fillers) ::close(fd);
  ::close(listener);
}

TEST(SmtpScriptedRelay, NothingIsSentWithoutRelayOrRecipient) {
  peers::TcpListener listener;
  const QString relay = QStringLiteral("127.0.0.1:%1").arg(listener.port());
  // The first entry lacks the first relay and the second lacks the crash recipient. The second
  // relay and the support address are set in both, and neither may stand in for the missing value.
  const app::MailRelays incomplete[] = {
      {QString(), relay, QStringLiteral("crash@example.org"), QStringLiteral("support@example.org")},
      {relay, relay, QString(), QStringLiteral("support@example.org")},
  };
  for (const app::MailRelays& relays : incomplete) {
    app::CSMTPClient client(relays);
    EXPECT_FALSE(client.SendMail(true, "r", "t", "me@example.org", QString(), "c"));
    EXPECT_TRUE(client.error().contains(QStringLiteral("crash reports")));
  }
  // One check after both attempts is enough: a connection from either would be waiting in the
  // listener's queue.
  EXPECT_FALSE(listener.accept(200ms).has_value());
}

}  // namespace
