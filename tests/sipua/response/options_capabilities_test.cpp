// The capabilities an answer to OPTIONS tells a peer over loopback.
//
// Scenarios (RFC 3261 11.2: Allow, Accept and Supported SHOULD be present in an answer to OPTIONS), each answer
// path of the stack in one table: the application's rule on the worker without a transaction, the same rule in a
// transaction (a branch without the RFC 3261 cookie), the application's own answer outside dialogs, and the answer
// inside a ringing call's dialog. Every one names the methods the program answers, the bodies it reads and no
// extension.
#include <gtest/gtest.h>

#include <string>

#include "caller_peer.h"
#include "event_log.h"
#include "support/stack_fixture.h"

namespace sipua {
namespace {

using sipua_test::CallerPeer;
using sipua_test::peer_request;

constexpr char kMethods[] = "INVITE, ACK, CANCEL, BYE, OPTIONS, MESSAGE, SUBSCRIBE, NOTIFY, REFER, INFO, UPDATE";
constexpr char kBodies[] =
    "application/sdp, text/plain, text/html, application/im-iscomposing+xml, application/pidf+xml, "
    "application/simple-message-summary, message/sipfrag";

int answer_200(void*) { return 200; }

enum class answered_by { rule, application, call };

class OptionsCapabilities : public sipua_test::StackFixture {
 protected:
  void set_rule(bool with_rule) {
    sipua_options_rule rule{.status = with_rule ? answer_200 : nullptr, .context = nullptr};
    locked([&] { ASSERT_EQ(sipua_set_option(SIPUA_OPT_OPTIONS_ANSWER, &rule), 0); });
  }

  // Answers the request the application heard of, as the engine does.
  void answer_as_application(answered_by who) {
    int type = who == answered_by::call ? SIPUA_CALL_MESSAGE_NEW : SIPUA_MESSAGE_NEW;
    ASSERT_TRUE(events.wait_for(type));
    int tid = events.last(type)->tid;
    locked([&] {
      if (who == answered_by::application) {
        EXPECT_EQ(sipua_options_send_answer(tid, 200, nullptr), 0);
        return;
      }
      osip_message_t* answer = nullptr;
      ASSERT_EQ(sipua_call_build_answer(tid, 200, &answer), 0);
      EXPECT_EQ(sipua_call_send_answer(tid, 200, answer), 0);
    });
  }

  sipua_test::EventLog events;
};

TEST_F(OptionsCapabilities, EveryAnswerToOptionsNamesMethodsBodiesAndExtensions) {
  struct answer_case {
    const char* name;
    answered_by who;
    bool with_cookie;  // the branch starts with z9hG4bK
  } const cases[] = {
      {.name = "rule, no transaction", .who = answered_by::rule, .with_cookie = true},
      {.name = "rule, in a transaction", .who = answered_by::rule, .with_cookie = false},
      {.name = "application", .who = answered_by::application, .with_cookie = true},
      {.name = "inside a call", .who = answered_by::call, .with_cookie = true},
  };
  for (const answer_case& tried : cases) {
    SCOPED_TRACE(tried.name);
    set_rule(tried.who == answered_by::rule);
    events = sipua_test::EventLog();
    CallerPeer peer(stack_port());
    peer_request options{.method = "OPTIONS", .call_id = std::string("capabilities-") + tried.name, .cseq = 20};
    if (tried.who == answered_by::call) {
      options.call_id = "call-1";
      options.to_tag = sipua_test::ringing_call(peer, events, 10);
      ASSERT_FALSE(options.to_tag.empty());
    }
    std::string text = peer.text(options);
    if (!tried.with_cookie) text.replace(text.find("z9hG4bK"), 7, "old");
    ASSERT_TRUE(peer.send_raw(text));
    if (tried.who != answered_by::rule) answer_as_application(tried.who);

    auto answer = peer.answer_with(200, options.call_id, "OPTIONS");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(peers::header_value(*answer, "Allow"), kMethods);
    EXPECT_EQ(peers::header_value(*answer, "Accept"), kBodies);
    EXPECT_EQ(peers::header_value(*answer, "Supported"), "");
  }
  set_rule(false);
}

}  // namespace
}  // namespace sipua
