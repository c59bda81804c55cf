// NSIPCC against a Python TLS server on loopback that speaks our own reading of SIP-CC (no SIP-CC server is
// packaged), with the test CA in Qt's default configuration.
//
// Scenarios: the REGISTER bytes for the user a@b (address of record a%40b, Basic credentials of a%40b:password);
// SUBSCRIBE and MESSAGE (nothing before a registration, non-ASCII and empty texts not sent, a per-user Call-ID);
// two commands queued before the connection opens both written; 200 replies with and without "expires" schedule the
// refresh after 900 s, a short grant after 1 s (which then goes out), other replies, a stranger "alice2" and the
// reply to the un-REGISTER schedule none; the server's NOTIFY ("edialsubstatus", "msnsubstatus"), INFO and
// MESSAGE, and the answer to the user's own NOTIFY reach the delegate; a message over the buffer or with a length
// that is not a number closes the connection with SIPCC_DISCONNECT; the server closing is SIPCC_DISCONNECT;
// certificates for another name, expired or from an unknown root are refused and nothing is written.
#include "contacts/SIPCC/nsipcc.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSslConfiguration>
#include <memory>
#include <vector>

#include "secret_service.h"
#include "sipcc_server.h"

namespace contacts {
namespace {

using namespace std::chrono_literals;
using sipcc_test::SipCcServer;
using sipcc_test::WaitUntil;

// One request as the client wrote it. The header keeps the line break of its last line, so a
// search for "\r\nName: value\r\n" also matches a field that comes last. The body stays raw bytes,
// to be compared without any decoding.
struct Request {
  QString header;
  QByteArray body;
  QString first_line() const { return header.section(QStringLiteral("\r\n"), 0, 0); }
};

// The requests in what the client wrote, cut by their Content-Length.
std::vector<Request> requests_in(const QByteArray& written) {
  std::vector<Request> requests;
  static const QRegularExpression length(QStringLiteral("\r\nContent-Length: (\\d+)\r\n"));
  qsizetype at = 0;
  while (true) {
    const qsizetype end = written.indexOf("\r\n\r\n", at);
    // Without an empty line after `at` there is no whole header yet. The rest is left for a later
    // call, which parses everything again from the start.
    if (end < 0) break;
    // The two extra bytes are the first half of the empty line, which is the line break that
    // closes the last header line.
    Request request{QString::fromUtf8(written.mid(at, end - at + 2)), {}};
    const QRegularExpressionMatch match = length.match(request.header);
    // A request without a Content-Length line counts as having no body.
    const qsizetype size = match.hasMatch() ? match.captured(1).toLongLong() : 0;
    // A request whose body is still arriving is not counted, so waiting on the number of requests
    // also waits for whole bodies. With the body "online" the written bytes must reach to `end` +
    // 4 + 6, where 4 is the size of the empty line's marker.
    if (end + 4 + size > written.size()) break;
    request.body = written.mid(end + 4, size);
    requests.push_back(request);
    at = end + 4 + size;
  }
  return requests;
}

QStringList first_lines(const std::vector<Request>& requests) {
  QStringList lines;
  for (const Request& request : requests) lines.append(request.first_line());
  return lines;
}

// Gives 0 for a request without a CSeq line, since an unmatched group is an empty string and toInt
// turns that into 0.
int cseq_of(const Request& request) {
  static const QRegularExpression cseq(QStringLiteral("\r\nCSeq: (\\d+) "));
  return cseq.match(request.header).captured(1).toInt();
}

// Keeps a copy of the client's last reply at each call, because the callback is handed only the
// client and one read of the socket can hold several messages. Disconnects are counted rather than
// flagged, so a test can tell one report from two.
class RecordingDelegate : public SIPCCDelegate {
 public:
  void SIPCC_MessageReceived(NSIPCC& client) override { replies.push_back(client.iLastReply()); }
  void SIPCC_DISCONNECT() override { ++disconnects; }

  std::vector<QVariantMap> replies;
  int disconnects = 0;
};

// Each test gets its own client, delegate and server, while the certificates are made once for the
// suite. Start must run before anything that looks at requests, since those are parsed from what
// the server has received. The tests then drive the client, wait on the bytes at the server or on
// the delegate, and compare.
class SipCcClient : public ::testing::Test {
 protected:
  // Runs before any client of the suite exists. The default TLS configuration applies only to
  // connections made after it is set, so the test CA has to be in place by then.
  static void SetUpTestSuite() {
    platform_test::ensure_application();
    certificates_ = sipua_test::TestCertificates::make();
    ASSERT_NE(certificates_, nullptr);
    QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
    trusted.addCaCertificates(QString::fromStdString(certificates_->path("ca.pem")));
    // defaultConfiguration returns a copy, so the added CA has no effect until the copy is set
    // back.
    QSslConfiguration::setDefaultConfiguration(trusted);
  }
  // Releases the certificates at the end of the suite instead of leaving them to the destruction
  // of static objects at program exit.
  static void TearDownTestSuite() { certificates_.reset(); }

  void SetUp() override { client_.SetDelegate(&delegate_); }

  // Starts a server with `certificate` and has the client connect to it.
  void Start(const std::string& certificate = "server") {
    // A second call within a test replaces the server. The new one is built before the assignment
    // destroys the old one, and its record of events and received bytes starts empty.
    server_ = std::make_unique<SipCcServer>(*certificates_, certificate);
    // A true result means only that the attempt has begun. The client is not connected until the
    // event loop has run the handshake, which is why StartConnected waits as well.
    EXPECT_TRUE(client_.Connect(QStringLiteral("127.0.0.1"), server_->port()));
  }
  void StartConnected() {
    Start();
    ASSERT_TRUE(WaitUntil([this] { return client_.iConnected(); }));
  }
  // Registers "alice" and waits for the REGISTER on the wire.
  void Registered() {
    client_.RegisterUser(QStringLiteral("alice"), QStringLiteral("secret"), QStringLiteral("online"));
    // Waits for exactly one request, so this helper fits only a server that has received nothing
    // yet. The REGISTER is then always requests()[0].
    ASSERT_TRUE(WaitUntil([this] { return requests().size() == 1; }));
  }
  // Parses the whole stream afresh at each call. As bytes are only appended to it, a request keeps
  // its index once it has appeared.
  std::vector<Request> requests() const { return requests_in(server_->received()); }
  // Takes more requests than asked for as success, so a test that must rule out extra ones
  // compares the full list afterwards.
  bool WaitForRequests(std::size_t count) {
    return WaitUntil([&] { return requests().size() >= count; });
  }
  // A reply of the server to the user's request with `cseq`.
  QByteArray Reply(const QString& status, const QString& cseq, const QString& call_id, const QString& expires = {},
                   const QString& from = QStringLiteral("<sip:alice@127.0.0.1>")) const {
    // The From field names the user and not the server, as a SIP reply repeats the From of the
    // request it answers. The client tells by it whether a reply is meant for its user.
    QString text = QStringLiteral("SIP/2.0 ") + status + QStringLiteral("\r\nFrom: ") + from +
                   QStringLiteral("\r\nCSeq: ") + cseq + QStringLiteral("\r\nCall-ID: ") + call_id +
                   QStringLiteral("\r\n");
    // An empty `expires` leaves the line out altogether, which is how the case of a grant without
    // a time is made.
    if (!expires.isEmpty()) text += QStringLiteral("Expires: ") + expires + QStringLiteral("\r\n");
    return (text + QStringLiteral("Content-Length: 0\r\n\r\n")).toUtf8();
  }

  // Sends `bytes` and a MESSAGE after them, and waits for the delegate to have that MESSAGE: then the client has
  // read what came before. What the delegate is told starts afresh.
  bool SendAndRead(const QByteArray& bytes) {
    // Without this a marker left from an earlier call would end the wait at once, before the new
    // bytes were read.
    delegate_.replies.clear();
    server_->Send(bytes + kMarker);
    return WaitUntil([this] {
      return !delegate_.replies.empty() &&
             delegate_.replies.back().value("from-user") == QStringLiteral("marker%40127.0.0.1>");
    });
  }
  // A MESSAGE suits as the marker because it reaches the delegate without having to match the CSeq
  // or Call-ID of any request.
  static constexpr char kMarker[] =
      "MESSAGE sip:alice@127.0.0.1 SIP/2.0\r\nFrom: <sip:marker@127.0.0.1>\r\nContent-Length: 0\r\n\r\n";

  static std::unique_ptr<sipua_test::TestCertificates> certificates_;
  // Declared before the client so that it is destroyed after it: members go in reverse order,
  // server first, then client, then delegate. The client has been given this object's address.
  RecordingDelegate delegate_;
  NSIPCC client_;
  std::unique_ptr<SipCcServer> server_;
};

std::unique_ptr<sipua_test::TestCertificates> SipCcClient::certificates_;

TEST_F(SipCcClient, RegisterCarriesTheAddressOfRecordAndBasicCredentialsOfTheUser) {
  StartConnected();
  client_.RegisterUser(QStringLiteral("a@b"), QStringLiteral("pa ss"), QStringLiteral("online"));
  ASSERT_TRUE(WaitForRequests(1));
  const Request sent = requests()[0];
  // The CSeq is read back from the request because the counter is shared, so its value depends on
  // what ran earlier in the process.
  const QString cseq = QString::number(cseq_of(sent));
  // The @ within the user name is written as %40, which leaves one bare @ to part user from host.
  // The credentials use the same escaped name, while the password goes in with its space
  // unchanged.
  const QString expected = QStringLiteral(
                               "REGISTER sip:127.0.0.1 SIP/2.0\r\n"
                               "Via: SIP/2.0/tcp 127.0.0.1:5060\r\n"
                               "From: sip:a%40b@127.0.0.1\r\n"
                               "To: sip:a%40b@127.0.0.1\r\n"
                               "Call-ID: ") +
                           client_.iCallId() + QStringLiteral("\r\nCSeq: ") + cseq +
                           QStringLiteral(
                               " REGISTER\r\n"
                               "User-Agent: Tavrinolex SIP-CC Client\r\n"
                               "Contact: sip:a%40b@127.0.0.1;tag=work\r\n"
                               "Expires: 3600\r\n"
                               "Authorization: Basic ") +
                           QString::fromLatin1(QByteArray("a%40b:pa ss").toBase64()) +
                           QStringLiteral(
                               "\r\nContent-Length: 6\r\n"
                               "Content-Type: text/x-zandrel1.0-presence\r\n");
  // Comparing the whole header fixes the order of the lines too, and shows that no other line is
  // sent.
  EXPECT_EQ(sent.header, expected);
  EXPECT_EQ(sent.body, QByteArray("online"));
  EXPECT_EQ(client_.iUser(), QStringLiteral("a%40b"));
  EXPECT_EQ(client_.iLastCommand(), QStringLiteral("REGISTER"));
  // The Call-ID is the registration's time in seconds.
  EXPECT_GT(client_.iCallId().toLongLong(), 1600000000);
  // Every request takes the next value of the shared counter.
  client_.SetPresence(QStringLiteral("busy"));
  ASSERT_TRUE(WaitForRequests(2));
  EXPECT_EQ(cseq_of(requests()[1]), cseq_of(sent) + 1);
  EXPECT_EQ(requests()[1].body, QByteArray("busy"));
  // Unregistering is another REGISTER, told apart by a lifetime of 0 and the body "offline".
  client_.Unregister();
  ASSERT_TRUE(WaitForRequests(3));
  EXPECT_TRUE(requests()[2].header.contains(QStringLiteral("\r\nExpires: 0\r\n")));
  EXPECT_TRUE(requests()[2].header.contains(QStringLiteral("From: sip:a%40b@127.0.0.1\r\n")));
  EXPECT_EQ(requests()[2].body, QByteArray("offline"));
}

TEST_F(SipCcClient, SubscriptionsAndMessagesGoOutOnlyForARegisteredUserAndInPlainAscii) {
  StartConnected();
  // The connection is open here, so what holds these two commands back is the missing registration
  // and not a missing connection.
  client_.SubscribeUser(QStringLiteral("bob"));
  client_.SendMessage(QStringLiteral("too early"), QStringLiteral("bob"));
  Registered();
  client_.SubscribeUser(QStringLiteral("bob@elsewhere"));
  client_.SendMessage(QStringLiteral("gr\u00fc\u00df dich"), QStringLiteral("bob"));
  client_.SendMessage(QString(), QStringLiteral("bob"));
  client_.SendMessage(QStringLiteral("hi bob"), QStringLiteral("bob"));
  // From here on messages to carol carry this Call-ID. Nothing is stored for bob, so his message
  // falls back to the Call-ID of the registration.
  client_.AddCallId(QStringLiteral("chat-7"), QStringLiteral("carol"));
  client_.SendMessage(QStringLiteral("hi carol"), QStringLiteral("carol"));
  // Eight commands were given and four go out. The last one given is among those sent, so once it
  // has arrived a wrongly sent earlier one would show up in the list below.
  ASSERT_TRUE(WaitForRequests(4));
  const std::vector<Request> sent = requests();
  // The request line of SUBSCRIBE and MESSAGE names the registered user. The other party appears
  // only in the To field, which the checks below look at.
  ASSERT_EQ(first_lines(sent),
            QStringList({"REGISTER sip:127.0.0.1 SIP/2.0", "SUBSCRIBE sip:alice@127.0.0.1 SIP/2.0",
                         "MESSAGE sip:alice@127.0.0.1 SIP/2.0", "MESSAGE sip:alice@127.0.0.1 SIP/2.0"}));
  const QString registration = QStringLiteral("Call-ID: ") + client_.iCallId() + QStringLiteral("\r\n");
  for (const char* line : {"To: sip:bob%40elsewhere@127.0.0.1\r\n", "Contact: sip:alice@127.0.0.1;tag=work\r\n",
                           "Expires: 3600\r\n", "X-domain: DEFAULT\r\n", "Content-Length: 0\r\n"})
    EXPECT_TRUE(sent[1].header.contains(QLatin1String(line))) << line;
  EXPECT_TRUE(sent[1].header.contains(registration));
  for (const char* line : {"To: sip:bob@127.0.0.1\r\n", "X-subject: \r\n", "X-domain: DEFAULT\r\n",
                           "X-restrict-participants: \r\n", "Content-Length: 6\r\n", "Content-Type: text/plain\r\n"})
    EXPECT_TRUE(sent[2].header.contains(QLatin1String(line))) << line;
  EXPECT_TRUE(sent[2].header.contains(registration));
  EXPECT_EQ(sent[2].body, QByteArray("hi bob"));
  EXPECT_TRUE(sent[3].header.contains(QStringLiteral("Call-ID: chat-7\r\n")));
  EXPECT_EQ(sent[3].body, QByteArray("hi carol"));
  EXPECT_EQ(client_.GetCallIdForUser(QStringLiteral("carol")), QStringLiteral("chat-7"));
  client_.RemoveCallIdForUser(QStringLiteral("carol"));
  // A user without a stored Call-ID yields an empty string, the same as one that was never added.
  EXPECT_EQ(client_.GetCallIdForUser(QStringLiteral("carol")), QString());
}

TEST_F(SipCcClient, CommandsQueuedBeforeTheConnectionOpensAreAllWritten) {
  // The handshake needs the event loop, so both wait in the queue.
  Start();
  client_.RegisterUser(QStringLiteral("alice"), QStringLiteral("secret"), QStringLiteral("online"));
  client_.SubscribeUser(QStringLiteral("bob"));
  EXPECT_FALSE(client_.iConnected());
  ASSERT_TRUE(WaitForRequests(2));
  // The queue keeps its order: the REGISTER has to reach the server before the SUBSCRIBE that
  // relies on it.
  EXPECT_EQ(first_lines(requests()),
            QStringList({"REGISTER sip:127.0.0.1 SIP/2.0", "SUBSCRIBE sip:alice@127.0.0.1 SIP/2.0"}));
  EXPECT_EQ(client_.iLastCommand(), QStringLiteral("SUBSCRIBE"));
}

TEST_F(SipCcClient, OnlyAGrantedRegistrationIsRefreshedAtAQuarterOfItsTime) {
  StartConnected();
  // `refresh` is the delay expected after the reply, or none, and `told` says whether the delegate
  // hears of the reply. The two are independent: a 403 is told but schedules nothing. With
  // `same_call_id` false the reply carries the registration's Call-ID with a "0" added.
  struct Case {
    const char* what;
    const char* status;
    const char* expires;
    const char* from;
    bool same_call_id;
    std::optional<std::chrono::milliseconds> refresh;
    bool told;
  };
  // A quarter of 3600 s is 900 s and a quarter of 40 s is 10 s. A missing time or a time of 0 is
  // treated like 3600. The name "alice2" only begins with the user's name, so that reply is
  // neither told nor used.
  const Case cases[] = {
      {"200 with expires 3600", "200 OK", "3600", "<sip:alice@127.0.0.1>", true, 900s, true},
      {"200 without expires", "200 OK", "", "<sip:alice@127.0.0.1>", true, 900s, true},
      {"200 with expires 0", "200 OK", "0", "<sip:alice@127.0.0.1>", true, 900s, true},
      {"200 with expires 40", "200 OK", "40", "sip:alice@127.0.0.1", true, 10s, true},
      {"403", "403 Forbidden", "3600", "<sip:alice@127.0.0.1>", true, std::nullopt, true},
      {"another Call-ID", "200 OK", "3600", "<sip:alice@127.0.0.1>", false, std::nullopt, true},
      {"from alice2", "200 OK", "3600", "<sip:alice2@127.0.0.1>", true, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one connection and the server's record keeps growing, so each case counts
    // from where the one before it stopped.
    const std::size_t before = requests().size();
    client_.RegisterUser(QStringLiteral("alice"), QStringLiteral("secret"), QStringLiteral("online"));
    ASSERT_TRUE(WaitForRequests(before + 1));
    const QString cseq = QString::number(cseq_of(requests().back())) + QStringLiteral(" REGISTER");
    const QString call_id = client_.iCallId() + (c.same_call_id ? "" : "0");
    ASSERT_TRUE(SendAndRead(Reply(c.status, cseq, call_id, c.expires, c.from)));
    // Can be checked without a further wait, because SendAndRead returns only after the client has
    // dealt with the reply.
    EXPECT_EQ(client_.PendingRefresh(QStringLiteral("REGISTER")), c.refresh);
    // Two entries are the reply and the marker, one is the marker alone.
    ASSERT_EQ(delegate_.replies.size(), c.told ? 2U : 1U);
    if (c.told) {
      EXPECT_EQ(delegate_.replies[0].value("cmd-name"), QStringLiteral("REGISTER"));
      EXPECT_EQ(delegate_.replies[0].value("msg-header").toString(), QStringLiteral("SIP/2.0 ") + c.status);
    }
    // The un-REGISTER cancels the refresh, and its own granted reply schedules none.
    client_.Unregister();
    ASSERT_TRUE(WaitForRequests(before + 2));
    EXPECT_EQ(client_.PendingRefresh(QStringLiteral("REGISTER")), std::nullopt);
    const QString unregister_cseq = QString::number(cseq_of(requests().back())) + QStringLiteral(" REGISTER");
    // This reply has the right Call-ID and CSeq and grants 3600 s, so on a normal registration it
    // would set a refresh after 900 s.
    ASSERT_TRUE(SendAndRead(Reply("200 OK", unregister_cseq, client_.iCallId(), "3600")));
    EXPECT_EQ(client_.PendingRefresh(QStringLiteral("REGISTER")), std::nullopt);
  }
}

TEST_F(SipCcClient, AShortGrantIsRefreshedAfterASecondAndSubscriptionsByTheirCSeq) {
  StartConnected();
  Registered();
  client_.SubscribeUser(QStringLiteral("bob"));
  client_.SubscribeUser(QStringLiteral("carol"));
  ASSERT_TRUE(WaitForRequests(3));
  const std::vector<Request> sent = requests();
  const QString call_id = client_.iCallId();
  // Both subscriptions carry the Call-ID of the registration, so only the CSeq tells whose reply
  // this is. Index 2 is carol's, after the REGISTER and bob's SUBSCRIBE. A quarter of 1200 s gives
  // the 300 s.
  ASSERT_TRUE(SendAndRead(Reply("200 OK", QString::number(cseq_of(sent[2])) + " SUBSCRIBE", call_id, "1200")));
  EXPECT_EQ(client_.PendingRefresh(QStringLiteral("SUBSCRIBE"), QStringLiteral("carol")), 300s);
  EXPECT_EQ(client_.PendingRefresh(QStringLiteral("SUBSCRIBE"), QStringLiteral("bob")), std::nullopt);
  // A SUBSCRIBE reply tells the delegate nothing.
  EXPECT_EQ(delegate_.replies.size(), 1U);
  // A quarter of 3 s is below a second and is raised to one, short enough for the test to wait for
  // the real timer. No marker is needed, since the refresh itself is what the next line waits for.
  server_->Send(Reply("200 OK", QString::number(cseq_of(sent[0])) + " REGISTER", call_id, "3"));
  ASSERT_TRUE(WaitForRequests(4));
  EXPECT_EQ(requests()[3].first_line(), QStringLiteral("REGISTER sip:127.0.0.1 SIP/2.0"));
  // The refresh asks for the full 3600 s again and not for the 3 s last granted, and it repeats
  // the presence the user registered with.
  EXPECT_TRUE(requests()[3].header.contains(QStringLiteral("\r\nExpires: 3600\r\n")));
  EXPECT_EQ(requests()[3].body, QByteArray("online"));
}

TEST_F(SipCcClient, TheServersRequestsAndTheAnswerToOurNotifyReachTheDelegate) {
  StartConnected();
  Registered();
  const QByteArray bob = "<sip:bob@127.0.0.1>";
  const QByteArray alice = "<sip:alice@127.0.0.1>";
  // Builds a message whose Content-Length is counted from its body, so the next message in the
  // same write starts where the client expects it.
  const auto request = [](const QByteArray& first_line, const QByteArray& from, const QByteArray& cseq,
                          const QByteArray& body) {
    return first_line + "\r\nFrom: " + from + "\r\nCSeq: " + cseq +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
  };
  // All in one write, so that one read holds several messages.
  ASSERT_TRUE(SendAndRead(
      request("NOTIFY sip:alice@127.0.0.1 SIP/2.0", bob, "7 NOTIFY", R"(<p><msnsubstatus substatus="away"/></p>)") +
      request("NOTIFY sip:alice@127.0.0.1 SIP/2.0", bob, "8 NOTIFY", R"(<p><edialsubstatus substatus="busy"/></p>)") +
      request("OPTIONS sip:alice@127.0.0.1 SIP/2.0", bob, "9 OPTIONS", "") +
      request("INFO sip:alice@127.0.0.1 SIP/2.0", bob, "10 INFO", R"(<i><status status="typing"/></i>)") +
      request("MESSAGE sip:alice@127.0.0.1 SIP/2.0", bob, "11 MESSAGE", "hello alice") +
      request("SIP/2.0 200 OK", alice, "12 NOTIFY", "<a i=\"bob%40x\"/>\r\nstatus:accepted\r\n") +
      request("SIP/2.0 200 OK", alice, "13 NOTIFY", "no answer here")));
  // Five of the seven messages are told, plus the marker. The OPTIONS request is passed over, and
  // so is the last reply, whose body has no "status:" text.
  ASSERT_EQ(delegate_.replies.size(), 6U);
  const std::vector<QVariantMap>& told = delegate_.replies;
  EXPECT_EQ(told[0].value("cmd-name"), QStringLiteral("NOTIFY"));
  EXPECT_EQ(told[0].value("presence-status"), QStringLiteral("away"));
  EXPECT_EQ(told[0].value("from-user"), QStringLiteral("bob%40127.0.0.1>"));
  EXPECT_EQ(told[1].value("presence-status"), QStringLiteral("busy"));
  EXPECT_EQ(told[2].value("cmd-name"), QStringLiteral("INFO"));
  EXPECT_EQ(told[2].value("keyb-info"), QStringLiteral("typing"));
  EXPECT_EQ(told[3].value("cmd-name"), QStringLiteral("MESSAGE"));
  EXPECT_EQ(told[3].value("body").toByteArray(), QByteArray("hello alice"));
  // The reply to the user's own NOTIFY is reported under a name of its own, so a delegate can tell
  // it from a NOTIFY sent by the server. Its user comes from the i="..." part of the body and its
  // text from what follows "status:".
  EXPECT_EQ(told[4].value("cmd-name"), QStringLiteral("ANSWER"));
  EXPECT_EQ(told[4].value("answer-user"), QStringLiteral("bob%40x"));
  EXPECT_EQ(told[4].value("answer-msg"), QStringLiteral("accepted"));
  EXPECT_EQ(told[5].value("from-user"), QStringLiteral("marker%40127.0.0.1>"));
}

TEST_F(SipCcClient, AMessageItCannotReadClosesTheConnection) {
  // The marker sent after each case ends in an empty line, so in the second case the header does
  // end, but only after more than 20480 bytes, past the 16384 the reader holds.
  const struct {
    const char* what;
    QByteArray bytes;
  } cases[] = {
      {"20 KiB", "MESSAGE sip:alice@127.0.0.1 SIP/2.0\r\nContent-Length: 20480\r\n\r\n" + QByteArray(20480, 'x')},
      {"a header without end", "MESSAGE sip:alice@127.0.0.1 SIP/2.0\r\nX: " + QByteArray(20480, 'x')},
      {"a length that is not a number", "MESSAGE sip:alice@127.0.0.1 SIP/2.0\r\nContent-Length: 0x10\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The delegate lives through all the cases, so its count is reset, while StartConnected brings
    // a new server and connects the same client again.
    delegate_.disconnects = 0;
    StartConnected();
    server_->Send(c.bytes + kMarker);
    ASSERT_TRUE(WaitUntil([this] { return server_->events().contains(QStringLiteral("closed")); }));
    EXPECT_EQ(delegate_.disconnects, 1);
    EXPECT_FALSE(client_.iConnected());
    // The marker is well formed and follows the bad message. That it is not told shows that
    // nothing after the fault is read.
    EXPECT_TRUE(delegate_.replies.empty());
  }
}

TEST_F(SipCcClient, TheServerClosingIsReportedOnce) {
  StartConnected();
  server_->CloseClient();
  ASSERT_TRUE(WaitUntil([this] { return delegate_.disconnects > 0; }));
  EXPECT_FALSE(client_.iConnected());
  // Later commands wait for a connection again.
  client_.RegisterUser(QStringLiteral("alice"), QStringLiteral("secret"), QStringLiteral("online"));
  // Connects to the same server a second time. The REGISTER given while there was no connection is
  // written once this one opens.
  ASSERT_TRUE(client_.Connect(QStringLiteral("127.0.0.1"), server_->port()));
  ASSERT_TRUE(WaitForRequests(1));
  EXPECT_EQ(delegate_.disconnects, 1);
}

TEST_F(SipCcClient, ACertificateTheClientCannotTrustIsRefused) {
  for (const char* certificate : {"elsewhere", "expired", "self"}) {
    SCOPED_TRACE(certificate);
    Start(certificate);
    // Queues a request with credentials before the handshake is decided, so that there is
    // something the client must hold back. Without it the check for no received bytes would prove
    // little.
    client_.RegisterUser(QStringLiteral("alice"), QStringLiteral("secret"), QStringLiteral("online"));
    ASSERT_TRUE(WaitUntil([this] { return server_->events().contains(QStringLiteral("refused")); }));
    EXPECT_FALSE(client_.iConnected());
    EXPECT_TRUE(server_->received().isEmpty());
    EXPECT_FALSE(server_->events().contains(QStringLiteral("connected")));
    // A connection that never opened is not reported as a disconnect.
    EXPECT_EQ(delegate_.disconnects, 0);
  }
}

}  // namespace
}  // namespace contacts
