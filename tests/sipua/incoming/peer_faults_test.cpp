// What a peer's stray, forged or malformed messages must not make the stack do, against scripted loopback peers.
//
// Scenarios (RFC 3261 unless named):
// - answers outside transactions: only a 2xx to the call's own INVITE (same Call-ID, From tag and CSeq) from another
//   fork gets an ACK and a BYE; a 486, a 180, a 200 with another Call-ID, From tag or CSeq, or a 200 to another
//   method gets nothing (13.2.2.4);
// - requests inside a dialog match on both tags: a BYE, INFO or re-INVITE whose To tag is not ours gets 481 and
//   leaves the call up, while the right tag still ends it (12.2.2);
// - a registrar's 200 whose Contact grants our binding 0 seconds or less is a failed registration that stays listed,
//   unless it answers our own un-REGISTER, which the release pass then frees (10.2.4, 10.3);
// - an IPv6 host without brackets in the Request-URI, From, To, Contact or top Via makes the request malformed: 400
//   (25.1), sent where the request came from when the Via names no usable port;
// - a multipart body whose part repeats its Content-Type is dropped before libosip2's MIME parser sees it (RFC 2046
//   5.1); one Content-Type a part goes on to the application;
// - a "received" the sender wrote into its top Via is replaced by the datagram's real source, and a bare rport gets
//   the source port (18.2.1, RFC 3581 4).
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "call/call.h"
#include "caller_peer.h"
#include "core/sipua_internal.h"
#include "event_log.h"
#include "outgoing_call.h"
#include "peers/sip_text.h"
#include "peers/udp_peer.h"
#include "register/registration.h"
#include "registration_by_hand.h"
#include "release/release.h"
#include "support/stack_fixture.h"

namespace sipua {
namespace {

using namespace std::chrono_literals;
using sipua_test::CallerPeer;
using sipua_test::EventLog;
using sipua_test::peer_request;

// Every occurrence is replaced, and a text without from stays unchanged, so a caller's from must
// match the message's spelling exactly or its edit has no effect. from must not be empty, since an
// empty string is found at every position.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text. Many cases replace a value with itself, such as
  // ";tag=own1" with ";tag=own1", and searching again from the same position would find it
  // forever.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

class PeerFaults : public sipua_test::StackFixture {
 protected:
  EventLog events;
};

// One late answer to the call's INVITE: the strings overwrite what answer_to copied from the
// INVITE, and the last field is the expected outcome for both the ACK and the BYE.
struct stray_answer_case {
  const char* name;
  int status;
  std::string from_tag;  // of the answer's From
  std::string call_id;
  std::string cseq;
  bool acknowledged;  // an ACK and a BYE follow
};

// All cases run against one call that is already answered, so each also relies on the strays
// before it having left that call's INVITE recognisable to the stack.
TEST_F(PeerFaults, OnlyA2xxToTheCallsOwnInviteFromAnotherForkIsAcknowledgedAndHungUp) {
  // The last case is the answer that does match; each of the others differs from it in exactly one
  // value, so a wrong ACK points to the one check that failed. "21 INVITE" tests the number of the
  // CSeq and "20 OPTIONS" its method.
  const stray_answer_case cases[] = {
      {.name = "486 from another party",
       .status = 486,
       .from_tag = "own1",
       .call_id = "out-1",
       .cseq = "20 INVITE",
       .acknowledged = false},
      {.name = "180 from another party",
       .status = 180,
       .from_tag = "own1",
       .call_id = "out-1",
       .cseq = "20 INVITE",
       .acknowledged = false},
      {.name = "200 with another Call-ID",
       .status = 200,
       .from_tag = "own1",
       .call_id = "other-call",
       .cseq = "20 INVITE",
       .acknowledged = false},
      {.name = "200 with another From tag",
       .status = 200,
       .from_tag = "someone-else",
       .call_id = "out-1",
       .cseq = "20 INVITE",
       .acknowledged = false},
      {.name = "200 to another CSeq",
       .status = 200,
       .from_tag = "own1",
       .call_id = "out-1",
       .cseq = "21 INVITE",
       .acknowledged = false},
      {.name = "200 to another method",
       .status = 200,
       .from_tag = "own1",
       .call_id = "out-1",
       .cseq = "20 OPTIONS",
       .acknowledged = false},
      {.name = "200 from a second fork",
       .status = 200,
       .from_tag = "own1",
       .call_id = "out-1",
       .cseq = "20 INVITE",
       .acknowledged = true},
  };
  peers::UdpPeer callee;
  // The INVITE as the callee received it is the template for all the answers below; an empty
  // string means the call did not come about.
  std::string invite = sipua_test::answered_outgoing_call(callee, stack_port(), events);
  ASSERT_FALSE(invite.empty());
  for (const stray_answer_case& each : cases) {
    SCOPED_TRACE(each.name);
    std::string answer = sipua_test::answer_to(invite, each.status, "fork2", callee.port());
    // These three edits rely on the INVITE having the From tag own1, the Call-ID out-1 and the
    // CSeq 20 INVITE. The header name is part of the searched text for the last two, so the same
    // characters elsewhere in the answer stay as they are.
    replace_all(answer, ";tag=own1", ";tag=" + each.from_tag);
    replace_all(answer, "Call-ID: out-1", "Call-ID: " + each.call_id);
    replace_all(answer, "CSeq: 20 INVITE", "CSeq: " + each.cseq);
    ASSERT_TRUE(callee.send_to(stack_port(), answer));
    bool ack = false;
    bool bye = false;
    // The whole window is collected instead of stopping at the first match, because most cases
    // expect silence, and where an ACK and a BYE are due their order and any repeats do not
    // matter.
    for (const peers::Datagram& datagram : callee.receive_all(600ms)) {
      ack = ack || sipua_test::is_request(datagram, "ACK");
      bye = bye || sipua_test::is_request(datagram, "BYE");
    }
    EXPECT_EQ(ack, each.acknowledged);
    EXPECT_EQ(bye, each.acknowledged);
  }
  events.settle();
  // The single event is the one from setting up the call: not even the acknowledged 200 of the
  // second fork may be reported as another answer.
  EXPECT_EQ(events.count(SIPUA_CALL_ANSWERED), 1);
}

// Fixture for requests inside an incoming call, with the scripted peer as the caller and the stack
// as the callee that owns the To tag.
class DialogRequests : public PeerFaults {
 protected:
  // Later requests count up from here: 11, 12 and 13 for the wrong tags and 14 for the closing
  // BYE. A number that did not rise could be refused for its order (RFC 3261 12.2.2) and hide the
  // tag check.
  static constexpr int kInviteCseq = 10;

  void SetUp() override {
    PeerFaults::SetUp();
    peer.emplace(stack_port());
  }

  // Looks only at the head of the call list and its first dialog, which is enough for a test with
  // one call. The lock is held because the running stack works on the same lists.
  bool call_is_up() {
    bool up = false;
    locked([&] { up = sipua_ctx.calls != nullptr && sipua_ctx.calls->dialogs->dialog != nullptr; });
    return up;
  }

  // Optional because the peer needs the stack's port, which is there only once the base SetUp has
  // run.
  std::optional<CallerPeer> peer;
};

TEST_F(DialogRequests, ARequestForAnotherToTagGets481AndLeavesTheCallUp) {
  // The re-INVITE alone expects two statuses: its server transaction sends a provisional 100
  // before the final 481.
  const struct {
    const char* method;
    std::vector<int> statuses;
  } cases[] = {{.method = "BYE", .statuses = {481}},
               {.method = "INFO", .statuses = {481}},
               {.method = "INVITE", .statuses = {100, 481}}};
  std::string tag = sipua_test::ringing_call(*peer, events, kInviteCseq);
  ASSERT_FALSE(tag.empty());
  int cseq = kInviteCseq;
  for (const auto& each : cases) {
    SCOPED_TRACE(each.method);
    // Prefixing the real tag guarantees a different one, whatever value the stack chose.
    ASSERT_TRUE(peer->send({.method = each.method, .cseq = ++cseq, .to_tag = "not-" + tag}));
    // The requests name no Call-ID and so carry the peer's default, call-1, the same as the
    // ringing call. Only the To tag sets them apart from valid ones.
    EXPECT_EQ(CallerPeer::statuses(peer->answers("call-1", each.method)), each.statuses);
    EXPECT_TRUE(call_is_up());
  }
  events.settle();
  EXPECT_EQ(events.count(SIPUA_CALL_CLOSED), 0);

  // The same BYE with the right tag must now work, which shows that the earlier 481s came from the
  // tag and that the dialog still matches requests.
  ASSERT_TRUE(peer->send({.method = "BYE", .cseq = ++cseq, .to_tag = tag}));
  EXPECT_TRUE(peer->answer_with(200, "call-1", "BYE").has_value());
  EXPECT_TRUE(events.wait_for(SIPUA_CALL_CLOSED));
}

struct binding_case {
  const char* name;
  int period;  // 0: our own un-REGISTER
  const char* contact_expires;
  int event;
  bool still_listed;  // after the release pass
  // Compared only while the registration is still listed, so the 0 of the un-REGISTER case is
  // never checked.
  int period_after;
};

// A refused binding keeps its period of 3600, while a grant of 300 replaces it. Three of the four
// registrations stay listed when their case ends, so later cases run with them still present.
TEST_F(PeerFaults, ARegistrarDroppingALiveBindingFailsTheRegistrationButKeepsIt) {
  const binding_case cases[] = {
      {.name = "expires 0 for a live registration",
       .period = 3600,
       .contact_expires = "0",
       .event = SIPUA_REGISTRATION_FAILURE,
       .still_listed = true,
       .period_after = 3600},
      {.name = "negative expires for a live registration",
       .period = 3600,
       .contact_expires = "-30",
       .event = SIPUA_REGISTRATION_FAILURE,
       .still_listed = true,
       .period_after = 3600},
      {.name = "expires 0 for our un-REGISTER",
       .period = 0,
       .contact_expires = "0",
       .event = SIPUA_REGISTRATION_SUCCESS,
       .still_listed = false,
       .period_after = 0},
      {.name = "a grant for a live registration",
       .period = 3600,
       .contact_expires = "300",
       .event = SIPUA_REGISTRATION_SUCCESS,
       .still_listed = true,
       .period_after = 300},
  };
  peers::UdpPeer registrar;
  int rid = 0;
  for (const binding_case& each : cases) {
    SCOPED_TRACE(each.name);
    // The number goes into the registration id, branch, Call-ID and CSeq, so the third case uses
    // reg-3 and "3 REGISTER" and its answer cannot match the transaction of an earlier case.
    std::string number = std::to_string(++rid);
    // The text is the same for registering and un-registering; only the period passed along with
    // it tells them apart. The line parameter in the Contact must equal the one given to
    // start_registration_by_hand and the one in the answer, as it marks the binding as ours.
    std::string text = "REGISTER sip:127.0.0.1:" + std::to_string(registrar.port()) +
                       " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(stack_port()) + ";branch=z9hG4bKreg" +
                       number + "\r\nFrom: <sip:alice@127.0.0.1>;tag=r1\r\nTo: <sip:alice@127.0.0.1>\r\nCall-ID: reg-" +
                       number + "\r\nCSeq: " + number +
                       " REGISTER\r\nContact: <sip:alice@127.0.0.1;line=abc123>\r\nContent-Length: 0\r\n\r\n";
    sipua_reg* registration = nullptr;
    locked([&] { registration = sipua_test::start_registration_by_hand(rid, each.period, "abc123", text); });
    auto sent = registrar.receive(3s);
    ASSERT_TRUE(sent.has_value());
    std::string answer = sipua_test::answer_to(sent->bytes, 200, "registrar", registrar.port());
    // answer_to writes a Contact of its own; it is exchanged for our binding with the case's
    // expires, or the 200 would say nothing about this registration.
    replace_all(answer, "Contact: <sip:bob@127.0.0.1:" + std::to_string(registrar.port()) + ">",
                std::string("Contact: <sip:alice@127.0.0.1;line=abc123>;expires=") + each.contact_expires);
    ASSERT_TRUE(registrar.send_to(stack_port(), answer));

    // A log for each case, because two cases expect the same failure and two the same success: a
    // shared log's first event would belong to the earlier case.
    EventLog answered;
    ASSERT_TRUE(answered.wait_for(each.event));
    // The status is 200 even for the failures, so an application cannot tell from the status alone
    // why the registration failed.
    EXPECT_EQ(answered.first(each.event)->response_status, 200);
    bool listed = false;
    // The release pass and the walk share one hold of the lock, so the stack cannot change the
    // list between them.
    locked([&] {
      sipua_release_terminated_registrations();
      // Only addresses are compared here, since the pass may just have freed the registration; its
      // period is read only after it was found in the list.
      for (sipua_reg* kept = sipua_ctx.registrations; kept != nullptr; kept = kept->next)
        listed |= kept == registration;
      if (listed) EXPECT_EQ(registration->reg_period, each.period_after);
    });
    EXPECT_EQ(listed, each.still_listed);
  }
}

struct ipv6_case {
  const char* name;
  std::string request_uri;
  std::string from;
  std::string to;
  std::string contact;
  bool refused;
  std::string sent_by = "";  // of the top Via; empty: the peer's address and port, with rport
};

TEST_F(PeerFaults, AnIpv6HostWithoutBracketsMakesTheRequestMalformed) {
  // A well-formed value for the fields a case does not test, which leaves one faulty host in each
  // refused request.
  const std::string bracketed = "<sip:alice@[2001:db8::1]:5060>";
  // Two hosts end in what looks like a port because 2001:db8::10:5060 is itself a valid IPv6
  // address: without brackets nobody can tell whether 5060 is its last group or a port.
  const ipv6_case cases[] = {
      {.name = "Request-URI",
       .request_uri = "sip:2001:db8::10",
       .from = bracketed,
       .to = bracketed,
       .contact = bracketed,
       .refused = true},
      {.name = "Request-URI with what looks like a port",
       .request_uri = "sip:bob@2001:db8::10:5060",
       .from = bracketed,
       .to = bracketed,
       .contact = bracketed,
       .refused = true},
      {.name = "From",
       .request_uri = "sip:[2001:db8::10]",
       .from = "<sip:alice@2001:db8::1>",
       .to = bracketed,
       .contact = bracketed,
       .refused = true},
      {.name = "To",
       .request_uri = "sip:[2001:db8::10]",
       .from = bracketed,
       .to = "<sip:bob@2001:db8::10>",
       .contact = bracketed,
       .refused = true},
      {.name = "Contact",
       .request_uri = "sip:[2001:db8::10]",
       .from = bracketed,
       .to = bracketed,
       .contact = "<sip:alice@2001:db8::1:5060>",
       .refused = true},
      {.name = "top Via, answered where the request came from",
       .request_uri = "sip:[2001:db8::10]",
       .from = bracketed,
       .to = bracketed,
       .contact = bracketed,
       .refused = true,
       .sent_by = "2001:db8::1"},
      {.name = "top Via with what looks like a port",
       .request_uri = "sip:[2001:db8::10]",
       .from = bracketed,
       .to = bracketed,
       .contact = bracketed,
       .refused = true,
       .sent_by = "2001:db8::1:5060"},
      {.name = "every host in brackets",
       .request_uri = "sip:bob@[2001:db8::10]:5060",
       .from = bracketed,
       .to = bracketed,
       .contact = bracketed,
       .refused = false},
  };
  CallerPeer peer(stack_port());
  int number = 0;
  for (const ipv6_case& each : cases) {
    SCOPED_TRACE(each.name);
    std::string call_id = "v6-" + std::to_string(++number);
    // The default Via holds the peer's real address and port. The two Via cases give an
    // unbracketed host and no rport, so nothing in the header says where the answer should go.
    std::string text = peers::sip_message(
        {"OPTIONS " + each.request_uri + " SIP/2.0",
         "Via: SIP/2.0/UDP " +
             (each.sent_by.empty() ? "127.0.0.1:" + std::to_string(peer.port()) + ";rport" : each.sent_by) +
             ";branch=z9hG4bKv6" + std::to_string(number),
         "From: " + each.from + ";tag=v6", "To: " + each.to, "Call-ID: " + call_id, "CSeq: 1 OPTIONS",
         "Contact: " + each.contact, "Max-Forwards: 70"});
    ASSERT_TRUE(peer.send_raw(text));
    EventLog reported;
    if (each.refused) {
      // The answer arriving at this peer's socket also proves, for the Via cases, that the stack
      // sent it to the datagram's source.
      EXPECT_TRUE(peer.answer_with(400, call_id, "OPTIONS").has_value());
      reported.settle();
      EXPECT_EQ(reported.count(SIPUA_MESSAGE_NEW), 0);
    } else {
      // The counterpart to the refusals: the same OPTIONS with all hosts in brackets must reach
      // the application, so the 400s are not due to IPv6 as such.
      EXPECT_TRUE(reported.wait_for(SIPUA_MESSAGE_NEW));
    }
  }
}

// part_headers must end in a line break, as the one added here forms the blank line before the
// part's body. The number keeps branch and Call-ID unique, so no message passes for a
// retransmission of an earlier one.
std::string multipart_message(int number, const std::string& part_headers) {
  std::string body = "--XX\r\n" + part_headers + "\r\nhello\r\n--XX--\r\n";
  return peers::sip_message(
      {"MESSAGE sip:bob@127.0.0.1 SIP/2.0", "Via: SIP/2.0/UDP 127.0.0.1:5999;branch=z9hG4bKmp" + std::to_string(number),
       "From: <sip:alice@127.0.0.1>;tag=mp", "To: <sip:bob@127.0.0.1>", "Call-ID: mp-" + std::to_string(number),
       "CSeq: 1 MESSAGE", "Content-Type: multipart/mixed;boundary=XX"},
      body);
}

TEST_F(PeerFaults, AMultipartPartWithTwoContentTypesIsDroppedBeforeParsing) {
  // Repeats count whatever the case of the name, with a space before the colon, and even with a
  // stray byte behind the name. The last case shows that an ordinary part is not caught by this.
  const struct {
    const char* name;
    std::string part_headers;
    bool dropped;
  } cases[] = {
      {.name = "two Content-Type lines",
       .part_headers = "Content-Type: text/plain\r\nContent-Type: text/html\r\n",
       .dropped = true},
      {.name = "names in other case and spacing",
       .part_headers = "content-type: text/plain\r\nCONTENT-TYPE : text/html;a=b\r\n",
       .dropped = true},
      {.name = "a name with a byte after Content-Type",
       .part_headers = "Content-Type\xd2: text/plain\r\nContent-Type: text/html;a=b\r\n",
       .dropped = true},
      {.name = "one Content-Type", .part_headers = "Content-Type: text/plain\r\n", .dropped = false},
  };
  CallerPeer peer(stack_port());
  int number = 0;
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    // The trace keeps the lines of earlier cases, so the count before sending is the base: the
    // second dropped message must raise it from 1 to 2.
    int dropped_before = trace.count("sipua: multipart message whose part repeats its Content-Type dropped\n");
    ASSERT_TRUE(peer.send_raw(multipart_message(++number, each.part_headers)));
    EventLog reported;
    if (each.dropped) {
      // The stack handles the datagram on its own time, so the trace is polled until the line
      // appears; only then is it meaningful to check that no event follows.
      EXPECT_TRUE(sipua_test::eventually([&] {
        return trace.count("sipua: multipart message whose part repeats its Content-Type dropped\n") ==
               dropped_before + 1;
      }));
      reported.settle();
      EXPECT_EQ(reported.count(SIPUA_MESSAGE_NEW), 0);
    } else {
      EXPECT_TRUE(reported.wait_for(SIPUA_MESSAGE_NEW));
    }
  }
}

TEST_F(PeerFaults, TheTopViaNamesTheRealSourceOfTheRequest) {
  // In the first case the sent-by equals the source, yet a received is expected, because the
  // sender's value is overwritten and not removed. In the last case there is none to overwrite and
  // none is added.
  const struct {
    const char* name;
    std::string via;       // "{PEER}" stands for the peer's port
    std::string received;  // expected in the answer's top Via, empty: none
  } cases[] = {
      {"a received written by the sender", "127.0.0.1:{PEER};received=127.0.0.66;rport", "127.0.0.1"},
      {"two received written by the sender", "127.0.0.1:{PEER};received=127.0.0.66;received=127.0.0.66;rport",
       "127.0.0.1"},
      {"a sent-by that differs", "127.0.0.70:{PEER};received=127.0.0.66;rport", "127.0.0.1"},
      {"the source as sent-by", "127.0.0.1:{PEER};rport", ""},
  };
  CallerPeer peer(stack_port());
  int number = 0;
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    std::string via = each.via;
    replace_all(via, "{PEER}", std::to_string(peer.port()));
    std::string call_id = "via-" + std::to_string(++number);
    // An INFO outside any dialog is answered 481 by the stack itself, which returns the Via as the
    // stack changed it without an application taking part.
    std::string text = peer.text({.method = "INFO", .call_id = call_id});
    // The peer's own Via value is cut out whole and replaced by the case's, so the request has one
    // Via and the branch is unique to the case.
    std::string own_via = peers::header_value(text, "Via").value_or("");
    replace_all(text, own_via, "SIP/2.0/UDP " + via + ";branch=z9hG4bKvia" + std::to_string(number));
    ASSERT_TRUE(peer.send_raw(text));
    auto refused = peer.answer_with(481, call_id, "INFO");
    ASSERT_TRUE(refused.has_value());
    std::string answered_via = peers::header_value(*refused, "Via").value_or("");
    EXPECT_EQ(answered_via.find("127.0.0.66"), std::string::npos) << answered_via;
    EXPECT_EQ(answered_via.find("received=" + each.received) != std::string::npos, !each.received.empty())
        << answered_via;
    EXPECT_NE(answered_via.find("rport=" + std::to_string(peer.port())), std::string::npos) << answered_via;
  }
}

}  // namespace
}  // namespace sipua
