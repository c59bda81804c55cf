// The dispatch of SIP events on the main thread: the account and line an event goes to, the failure text of the
// tail, the registration notices, and the schedule of the next PUBLISH.
//
// Scenarios:
// - a single live account takes every event; a REGISTER answer's rid wins over an address match;
// - a request we receive goes to the account it was sent to (To user and host), one we sent by its From;
// - registration events go to the status line, call events to the line of their call;
// - a non-200 answer shows "address: code reason" for 10 s, peer text kept as plain text; none for 200 or a
//   subscription failure (40 to 42);
// - two successive failures give one error notice, a success after it one logged-in notice, a second success none;
// - a PUBLISH whose Expires is 1 schedules nothing; 600 gives 540 s, 3600 3240 s.
#include <gtest/gtest.h>

#include "manager/publish_schedule.h"
#include "nsip_fixture.h"
#include "peers/sip_text.h"
#include "running_stack.h"

namespace phone {
namespace {

using namespace std::chrono_literals;

// A parsed message for an event; freed with the holder.
class Message {
 public:
  explicit Message(const std::string& text) {
    osip_message_init(&message_);
    EXPECT_EQ(osip_message_parse(message_, text.data(), text.size()), 0) << text;
  }
  ~Message() { osip_message_free(message_); }
  osip_message_t* get() const { return message_; }

 private:
  osip_message_t* message_ = nullptr;
};

std::string request_text(const std::string& method, const std::string& from, const std::string& to) {
  return peers::sip_message({method + " sip:" + to + " SIP/2.0", "Via: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bKd",
                             "From: <sip:" + from + ">;tag=f", "To: <sip:" + to + ">", "Call-ID: d@127.0.0.1",
                             "CSeq: 1 " + method});
}

std::string answer_text(int status, const std::string& reason) {
  return peers::sip_message({"SIP/2.0 " + std::to_string(status) + " " + reason,
                             "Via: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bKd", "From: <sip:alice@a.test>;tag=f",
                             "To: <sip:alice@a.test>;tag=t", "Call-ID: d@127.0.0.1", "CSeq: 1 REGISTER"});
}

QVariantMap account(const char* user, const char* address) {
  return {{"user", user}, {"address", address}, {"active", true}};
}

class Dispatch : public phone_test::NsipFixture {
 protected:
  ServerPtr live(const char* user, const char* address, int rid = -1) {
    auto server = NServer::ServerWithObject(account(user, address));
    if (rid >= 0) server->setValue(rid, QStringLiteral("regId"));
    manager_->AddServer(server);
    return server;
  }
  phone_test::RunningStack stack_;
};

TEST_F(Dispatch, AnEventGoesToItsAccount) {
  make_manager();
  const ServerPtr only = live("alice", "a.test", 3);
  Message invite_to_bob(request_text("INVITE", "carol@c.test", "bob@a.test"));
  sipua::sipua_event event{};
  event.type = sipua::SIPUA_CALL_INVITE;
  event.request = invite_to_bob.get();
  EXPECT_EQ(manager_->GetServerTheMessageGoesFor(event), only);

  const ServerPtr bob = live("bob", "a.test", 4);
  const ServerPtr alice_b = live("alice", "b.test", 5);
  struct match_case {
    const char* name;
    int type;
    int rid;
    std::string request;
    ServerPtr expected;
  };
  const match_case cases[] = {
      {"rid wins", sipua::SIPUA_REGISTRATION_SUCCESS, 5, request_text("REGISTER", "bob@a.test", "bob@a.test"), alice_b},
      {"own request by From user and host", sipua::SIPUA_MESSAGE_ANSWERED, 0,
       request_text("MESSAGE", "bob@a.test", "carol@c.test"), bob},
      {"own request by From host only", sipua::SIPUA_MESSAGE_ANSWERED, 0,
       request_text("MESSAGE", "dave@a.test", "carol@c.test"), only},
      {"received request by To", sipua::SIPUA_CALL_INVITE, 0, request_text("INVITE", "alice@a.test", "alice@b.test"),
       alice_b},
      {"received MESSAGE by To", sipua::SIPUA_MESSAGE_NEW, 0, request_text("MESSAGE", "carol@b.test", "bob@a.test"),
       bob},
      {"no match", sipua::SIPUA_CALL_INVITE, 0, request_text("INVITE", "alice@a.test", "x@elsewhere.test"), nullptr},
  };
  for (const match_case& c : cases) {
    SCOPED_TRACE(c.name);
    Message request(c.request);
    event.type = c.type;
    event.rid = c.rid;
    event.request = request.get();
    EXPECT_EQ(manager_->GetServerTheMessageGoesFor(event), c.expected);
  }
}

TEST_F(Dispatch, AnEventGoesToItsLine) {
  make_manager();
  lines_.lines[3].call_id = 17;
  sipua::sipua_event event{};
  event.rid = 2;
  EXPECT_EQ(manager_->GetLineTheMessageGoesFor(event), &lines_.lines[0]);
  event.rid = 0;
  event.cid = 17;
  EXPECT_EQ(manager_->GetLineTheMessageGoesFor(event), &lines_.lines[3]);
  event.cid = 18;
  EXPECT_EQ(manager_->GetLineTheMessageGoesFor(event), nullptr);
}

TEST_F(Dispatch, TheTailShowsAFailureAnswerOnTheLine) {
  make_manager();
  live("alice", "a.test", 3);
  struct tail_case {
    int type;
    int status;
    const char* reason;
    QString shown;
  };
  const tail_case cases[] = {
      {sipua::SIPUA_REGISTRATION_REFRESHED, 408, "Request Timeout", QStringLiteral("a.test: 408 Request Timeout")},
      {sipua::SIPUA_CALL_CANCELLED, 487, "Gone %1 %s 100%", QStringLiteral("a.test: 487 Gone %1 %s 100%")},
      {sipua::SIPUA_REGISTRATION_REFRESHED, 200, "OK", QString()},
      {sipua::SIPUA_SUBSCRIPTION_REQUESTFAILURE, 404, "Not Found", QString()},
  };
  for (const tail_case& c : cases) {
    SCOPED_TRACE(c.reason);
    lines_.lines[0] = phone_test::RecordedLine{};
    Message request(request_text("REGISTER", "alice@a.test", "alice@a.test"));
    Message answer(answer_text(c.status, c.reason));
    sipua::sipua_event event{};
    event.type = c.type;
    event.rid = 3;
    event.request = request.get();
    event.response = answer.get();
    manager_->SIPHandler(event);
    EXPECT_EQ(lines_.lines[0].text, c.shown);
    EXPECT_EQ(lines_.lines[0].clear_after, c.shown.isEmpty() ? 0 : 10);
  }
}

TEST_F(Dispatch, EachChangeOfTheRegistrationStateIsAnnouncedOnce) {
  make_manager({account("alice", "a.test")});
  const ServerPtr alice = live("alice", "a.test", 3);
  auto deliver = [&](int type, int status, const char* reason) {
    Message request(request_text("REGISTER", "alice@a.test", "alice@a.test"));
    Message answer(answer_text(status, reason));
    sipua::sipua_event event{};
    event.type = type;
    event.rid = 3;
    event.request = request.get();
    event.response = answer.get();
    manager_->SIPHandler(event);
  };
  deliver(sipua::SIPUA_REGISTRATION_FAILURE, 500, "Server %1 Error");
  deliver(sipua::SIPUA_REGISTRATION_FAILURE, 500, "Server %1 Error");
  ASSERT_EQ(notices_.notices.size(), 1);
  EXPECT_EQ(std::get<2>(notices_.notices[0]), QStringLiteral("a.test:\n500 Server %1 Error"));
  EXPECT_EQ(alice->number(QStringLiteral("status")), 2);
  deliver(sipua::SIPUA_REGISTRATION_SUCCESS, 200, "OK");
  deliver(sipua::SIPUA_REGISTRATION_SUCCESS, 200, "OK");
  ASSERT_EQ(notices_.notices.size(), 2);
  EXPECT_TRUE(std::get<1>(notices_.notices[1]).contains(QStringLiteral("alice")));
  EXPECT_EQ(std::get<2>(notices_.notices[1]), QStringLiteral("a.test"));
  EXPECT_TRUE(alice->IsLogged());
  EXPECT_EQ(NSIP::LoggedServers().size(), 1);
}

TEST(PublishSchedule, TheNextPublishGoesATenthBeforeExpiry) {
  const std::pair<const char*, std::optional<std::chrono::seconds>> cases[] = {
      {nullptr, std::nullopt}, {"1", std::nullopt}, {"0", std::nullopt}, {"600", 540s}, {"3600", 3240s}};
  for (const auto& [expires, delay] : cases) EXPECT_EQ(next_publish_delay(expires), delay);
}

}  // namespace
}  // namespace phone
