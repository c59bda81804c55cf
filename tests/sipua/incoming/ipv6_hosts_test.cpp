// IPv6 hosts in received requests, as the screen of received messages reads them, against a loopback peer.
//
// Scenarios (RFC 3261 25.1 unless named):
// - each host form of the table, in the Request-URI, the top Via or the Contact of an OPTIONS, gets the answer the
//   table gives: 200 from the application's rule when the form is accepted, 400 from the screen when it is refused;
//   an answer to a Via with an IPv6 sent-by reaches the peer where the datagram came from (RFC 3581 4);
// - the three-colon form RFC 5118 4.10 asks receivers to accept keeps its text in the Via the answer carries back,
//   and a Contact in that form becomes a target the stack can send to: the two-colon address.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "call/call.h"
#include "caller_peer.h"
#include "core/sipua_internal.h"
#include "event_log.h"
#include "peers/sip_text.h"
#include "request/request_builders.h"
#include "support/stack_fixture.h"

namespace sipua {
namespace {

using sipua_test::CallerPeer;

struct host_form {
  const char* name;
  const char* host;  // as written after "sip:bob@" or in the sent-by
  int answer;
};

const host_form kHostForms[] = {
    {.name = "bracketed", .host = "[2001:db8::1]", .answer = 200},
    {.name = "bracketed with an IPv4 tail", .host = "[2001:db8::192.0.2.1]", .answer = 200},
    // RFC 3261's grammar allowed a third colon before the IPv4 tail; RFC 5118 4.10 asks receivers to accept it.
    {.name = "three colons before an IPv4 tail", .host = "[2001:db8:::192.0.2.1]", .answer = 200},
    {.name = "IPv4-mapped", .host = "[::ffff:192.0.2.1]", .answer = 200},
    {.name = "zero-compressed at the start", .host = "[::1]", .answer = 200},
    {.name = "zero-compressed at the end", .host = "[2001:db8::]", .answer = 200},
    {.name = "a port after the bracket", .host = "[2001:db8::1]:5060", .answer = 200},
    // An IPv6 host stands in brackets (IPv6reference): without them its last group reads as a port.
    {.name = "unbracketed", .host = "2001:db8::1", .answer = 400},
    // "g1" is no hexadecimal group.
    {.name = "a bad hex group", .host = "[2001:db8::g1]", .answer = 400},
    // A group holds at most four hexadecimal digits.
    {.name = "a group of five digits", .host = "[2001:db8::12345]", .answer = 400},
    // The old grammar gave the third colon only before an IPv4 tail; this is no address in any grammar.
    {.name = "three colons without an IPv4 tail", .host = "[2001:db8:::1]", .answer = 400},
    // Two "::" in one address, which no grammar allows.
    {.name = "four colons before an IPv4 tail", .host = "[2001:db8::::192.0.2.1]", .answer = 400},
};

enum class place { request_uri, via, contact };

const char* name_of(place where) {
  switch (where) {
    case place::request_uri:
      return "Request-URI";
    case place::via:
      return "Via";
    case place::contact:
      return "Contact";
  }
  return "";
}

int answer_rule(void* /*context*/) { return 200; }

class Ipv6Hosts : public sipua_test::StackFixture {
 protected:
  void SetUp() override {
    StackFixture::SetUp();
    peer_.emplace(stack_port());
    sipua_options_rule rule{.status = answer_rule, .context = nullptr};
    locked([&] { ASSERT_EQ(sipua_set_option(SIPUA_OPT_OPTIONS_ANSWER, &rule), 0); });
  }

  // A request of the peer with `host` in one place, loopback everywhere else.
  std::string request(const std::string& method, const std::string& call_id, place where, const std::string& host) {
    std::string peer = "127.0.0.1:" + std::to_string(peer_->port());
    std::string uri_host = where == place::request_uri ? host : "127.0.0.1:" + std::to_string(stack_port());
    std::string sent_by = where == place::via ? host : peer;
    std::string contact_host = where == place::contact ? host : peer;
    return peers::sip_message({method + " sip:bob@" + uri_host + " SIP/2.0",
                               "Via: SIP/2.0/UDP " + sent_by + ";rport;branch=z9hG4bK" + call_id,
                               "From: <sip:alice@127.0.0.1>;tag=v6", "To: <sip:bob@127.0.0.1>", "Call-ID: " + call_id,
                               "CSeq: 1 " + method, "Contact: <sip:alice@" + contact_host + ">", "Max-Forwards: 70"});
  }

  std::optional<CallerPeer> peer_;
};

TEST_F(Ipv6Hosts, EachFormGetsItsAnswerInTheRequestUriViaAndContact) {
  int number = 0;
  for (place where : {place::request_uri, place::via, place::contact}) {
    for (const host_form& form : kHostForms) {
      SCOPED_TRACE(std::string(name_of(where)) + ", " + form.name);
      std::string call_id = "v6-" + std::to_string(++number);
      ASSERT_TRUE(peer_->send_raw(request("OPTIONS", call_id, where, form.host)));
      EXPECT_TRUE(peer_->answer_with(form.answer, call_id, "OPTIONS").has_value());
    }
  }
}

TEST_F(Ipv6Hosts, AThreeColonViaIsAnsweredWhereTheRequestCameFromWithItsTextKept) {
  ASSERT_TRUE(peer_->send_raw(request("OPTIONS", "v6-via", place::via, "[2001:db8:::192.0.2.1]:5060")));
  auto answer = peer_->answer_with(200, "v6-via", "OPTIONS");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(peers::header_value(*answer, "Via"),
            "SIP/2.0/UDP [2001:db8:::192.0.2.1]:5060;rport=" + std::to_string(peer_->port()) +
                ";branch=z9hG4bKv6-via;received=127.0.0.1");
}

TEST_F(Ipv6Hosts, AThreeColonContactBecomesATargetWithTwoColons) {
  sipua_test::EventLog events;
  ASSERT_TRUE(peer_->send_raw(request("INVITE", "v6-call", place::contact, "[2001:db8:::192.0.2.1]:5062")));
  ASSERT_TRUE(events.wait_for(SIPUA_CALL_INVITE));
  locked([&] {
    ASSERT_NE(sipua_ctx.calls, nullptr);
    osip_dialog* dialog = sipua_ctx.calls->dialogs->dialog;
    const char* target = dialog->remote_target->url->host;
    EXPECT_STREQ(target, "2001:db8::192.0.2.1");
    in6_addr address{};
    EXPECT_EQ(inet_pton(AF_INET6, target, &address), 1);
    osip_message_t* bye = nullptr;
    ASSERT_EQ(_sipua_build_request_within_dialog(&bye, "BYE", dialog, "UDP"), 0);
    char* uri = nullptr;
    EXPECT_EQ(osip_uri_to_str(bye->req_uri, &uri), 0);
    EXPECT_STREQ(uri, "sip:alice@[2001:db8::192.0.2.1]:5062");
    osip_free(uri);
    osip_message_free(bye);
  });
}

}  // namespace
}  // namespace sipua
