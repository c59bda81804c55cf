/*
 * Runs a real baresip while a UDP socket in the test plays the remote SIP party, and in the
 * presence test the registrar as well. The tests write that party's side by hand: request() picks
 * the expected datagram and answer() builds the reply from its headers, so the steps of a test
 * follow the order of the SIP exchange. Call tests share the BaresipTest fixture; the others start
 * their own instance because they need other options or control its lifetime.
 */
#include "peers/baresip.h"

#include <gtest/gtest.h>

#include "peers/process_group.h"
#include "peers/sip_text.h"
#include "peers/udp_peer.h"

namespace {

using namespace std::chrono_literals;
using peers::Baresip;
using peers::Datagram;
using peers::UdpPeer;

// This limits each single wait, not a whole test; a test with several waits may take several times
// as long.
constexpr auto kSipTimeout = 3s;

std::string peer_uri(const UdpPeer& peer) { return "sip:peer@127.0.0.1:" + std::to_string(peer.port()); }

// The first word of the CSeq header ("INVITE", "CANCEL", ...) once its number is dropped.
std::string cseq_method(const std::string& message) {
  // For "1 INVITE" the blank is at 1, so the text from 2 on, "INVITE", is returned. Without a
  // header the value is empty, find gives npos, npos + 1 wraps to 0, and the result is an empty
  // string.
  const auto cseq = peers::header_value(message, "CSeq").value_or("");
  return cseq.substr(cseq.find(' ') + 1);
}

peers::DatagramPredicate request(std::string_view method) {
  // The method is copied into the lambda because the predicate may outlive the view it was made
  // from. The blank after it makes the whole first word match, and responses, which start with
  // "SIP/2.0", don't match.
  return [method = std::string(method)](const Datagram& datagram) {
    return peers::first_line(datagram.bytes).starts_with(method + " ");
  };
}

// An answer to `request` with the headers that match it to its transaction; `to_tag` marks the peer's side, and the
// extra lines are added as they are.
std::string answer(const std::string& request, std::string_view status_line, std::string_view to_tag,
                   std::initializer_list<std::string_view> extra = {}) {
  // Copies a header of the request under the same name; one the request lacks comes out with an
  // empty value.
  const auto header = [&](std::string_view name) {
    return std::string(name) + ": " + peers::header_value(request, name).value_or("");
  };
  // The tag is appended to the request's To as it stands, so the request must not carry a To tag
  // yet. That holds for the requests answered here, which all start outside a dialog or cancel
  // such a request.
  std::string message =
      peers::sip_message({"SIP/2.0 " + std::string(status_line), header("Via"), header("From"),
                          header("To") + ";tag=" + std::string(to_tag), header("Call-ID"), header("CSeq")});
  std::string lines;
  for (std::string_view line : extra) lines.append(line).append("\r\n");
  // The extra lines have to stand among the headers, before the blank line that opens the body, so
  // they go in front of Content-Length. This relies on sip_message writing that header: without it
  // find gives npos and insert throws std::out_of_range.
  return message.insert(message.find("Content-Length"), lines);
}

class BaresipTest : public testing::Test {
 protected:
  // A failed ASSERT here makes gtest skip the test body, so the tests use baresip_ without
  // checking it for null.
  void SetUp() override {
    baresip_ = Baresip::start();
    ASSERT_NE(baresip_, nullptr) << "baresip did not start; see the test output";
  }

  // Dials the peer and returns the INVITE it received.
  std::optional<Datagram> invite_peer() {
    if (!baresip_->dial(peer_uri(peer_))) return std::nullopt;
    return peer_.receive_matching(kSipTimeout, request("INVITE"));
  }

  // Members are destroyed in reverse order, so the peer's socket is open before baresip starts and
  // stays open until baresip is gone.
  UdpPeer peer_;
  std::unique_ptr<Baresip> baresip_;
};

TEST(BaresipProcess, QuitsByCommandWithinBoundsAndLeavesNoProcess) {
  auto baresip = Baresip::start();
  ASSERT_NE(baresip, nullptr);
  // The group is noted while baresip runs, so that it can still be looked up after the process has
  // ended.
  const auto group = baresip->process_group();
  EXPECT_TRUE(baresip->quit(3s));
  baresip->stop();
  EXPECT_FALSE(peers::process_group_exists(group));
  // Opening a socket on the SIP port shows that baresip has released it.
  EXPECT_NO_THROW(UdpPeer{baresip->sip_port()});
}

TEST(BaresipProcess, TwoInstancesRunSideBySide) {
  // Both are started before either is checked, and both live to the end of the test, so a shared
  // port or log would show.
  auto first = Baresip::start();
  auto second = Baresip::start();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first->sip_port(), second->sip_port());
  EXPECT_NE(first->log_path(), second->log_path());
}

TEST_F(BaresipTest, DialSendsAnInviteWithAnOfferToThePeer) {
  const auto invite = invite_peer();
  ASSERT_TRUE(invite);
  EXPECT_EQ(peers::first_line(invite->bytes), "INVITE " + peer_uri(peer_) + " SIP/2.0");
  EXPECT_EQ(invite->from_port, baresip_->sip_port());
  EXPECT_EQ(peers::header_value(invite->bytes, "Content-Type"), "application/sdp");
  EXPECT_NE(peers::header_value(invite->bytes, "From").value_or("").find(peers::kBaresipAor), std::string::npos);
  EXPECT_NE(invite->bytes.find("c=IN IP4 127.0.0.1"), std::string::npos) << "media should stay on loopback";
}

TEST_F(BaresipTest, HangUpOfARingingCallSendsCancelAndEndsTheCall) {
  const auto invite = invite_peer();
  ASSERT_TRUE(invite);
  // SIP lets a caller send CANCEL only after a provisional response. The 180 provides it, and
  // waiting for CALL_RINGING makes sure baresip has handled it before the hangup.
  ASSERT_TRUE(peer_.send_to(invite->from_port, answer(invite->bytes, "180 Ringing", "peer-1")));
  ASSERT_TRUE(baresip_->wait_for_event("CALL_RINGING", kSipTimeout));

  ASSERT_TRUE(baresip_->hangup());
  const auto cancel = peer_.receive_matching(kSipTimeout, request("CANCEL"));
  ASSERT_TRUE(cancel);
  EXPECT_EQ(peers::first_line(cancel->bytes), "CANCEL " + peer_uri(peer_) + " SIP/2.0");
  // A CANCEL is matched to its INVITE by the same Via branch and Call-ID; the method in CSeq is
  // what differs.
  EXPECT_EQ(peers::header_value(cancel->bytes, "Call-ID"), peers::header_value(invite->bytes, "Call-ID"));
  EXPECT_EQ(peers::header_value(cancel->bytes, "Via"), peers::header_value(invite->bytes, "Via"));
  EXPECT_EQ(cseq_method(cancel->bytes), "CANCEL");

  // Two transactions are open now: the 200 ends the CANCEL, and the 487 is the final answer to the
  // INVITE, which baresip has to acknowledge with the ACK awaited below.
  ASSERT_TRUE(peer_.send_to(cancel->from_port, answer(cancel->bytes, "200 OK", "peer-1")));
  ASSERT_TRUE(peer_.send_to(invite->from_port, answer(invite->bytes, "487 Request Terminated", "peer-1")));
  const auto ack = peer_.receive_matching(kSipTimeout, request("ACK"));
  ASSERT_TRUE(ack);
  EXPECT_EQ(peers::header_value(ack->bytes, "Call-ID"), peers::header_value(invite->bytes, "Call-ID"));
  EXPECT_TRUE(baresip_->wait_for_event("CALL_CLOSED", kSipTimeout));
}

TEST(BaresipMessaging, MessageGoesToTheCurrentContactAndItsAnswerAndMessagesToItAreTraced) {
  UdpPeer peer;
  auto baresip = Baresip::start({.contacts = {{peer_uri(peer)}}, .sip_trace = true});
  ASSERT_NE(baresip, nullptr);
  ASSERT_TRUE(baresip->send_message("hello there"));
  const auto message = peer.receive_matching(kSipTimeout, request("MESSAGE"));
  ASSERT_TRUE(message);
  EXPECT_EQ(peers::first_line(message->bytes), "MESSAGE " + peer_uri(peer) + " SIP/2.0");
  EXPECT_EQ(peers::header_value(message->bytes, "Content-Type"), "text/plain");
  EXPECT_EQ(peers::message_body(message->bytes), "hello there");
  ASSERT_TRUE(peer.send_to(message->from_port, answer(message->bytes, "202 Accepted", "peer-1")));
  const auto answered = baresip->wait_for_response("MESSAGE", kSipTimeout);
  ASSERT_TRUE(answered);
  EXPECT_EQ(peers::status_code(*answered), 202);
  // This wait is meant to run out, so its whole length is added to a passing test; that is why it
  // is shorter than kSipTimeout.
  EXPECT_FALSE(baresip->wait_for_response("MESSAGE", 300ms)) << "one answer, given once";

  // The branch starts with "z9hG4bK", as RFC 3261 requires. The fixed Call-ID "msg-1" tells this
  // message from the one baresip sent earlier, which has the same method.
  const std::string to_baresip =
      peers::sip_message({"MESSAGE sip:tester@127.0.0.1:" + std::to_string(baresip->sip_port()) + " SIP/2.0",
                          "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(peer.port()) + ";branch=z9hG4bK-peer-1;rport",
                          "Max-Forwards: 70", "From: <" + peer_uri(peer) + ">;tag=p1", "To: <sip:tester@127.0.0.1>",
                          "Call-ID: msg-1", "CSeq: 1 MESSAGE", "Content-Type: text/plain"},
                         "ping");
  ASSERT_TRUE(peer.send_to(baresip->sip_port(), to_baresip));
  const auto received = baresip->wait_for_request("MESSAGE", kSipTimeout);
  ASSERT_TRUE(received);
  EXPECT_EQ(peers::header_value(*received, "Call-ID"), "msg-1");
  EXPECT_EQ(peers::message_body(*received), "ping");
}

TEST(BaresipPresence, WatchedContactIsSubscribedAndTheOwnStateIsPublished) {
  UdpPeer peer;
  const std::string registrar = "127.0.0.1:" + std::to_string(peer.port());
  // The peer's address serves as both registrar and contact, so SUBSCRIBE, REGISTER and PUBLISH
  // all reach one socket and are told apart by method.
  auto baresip = Baresip::start(
      {.registrar = registrar, .presence = true, .publish_interval = 600, .contacts = {{peer_uri(peer), true}}});
  ASSERT_NE(baresip, nullptr);
  const auto subscribe = peer.receive_matching(kSipTimeout, request("SUBSCRIBE"));
  ASSERT_TRUE(subscribe);
  EXPECT_EQ(peers::first_line(subscribe->bytes), "SUBSCRIBE " + peer_uri(peer) + " SIP/2.0");
  EXPECT_EQ(peers::header_value(subscribe->bytes, "Event"), "presence");

  const auto registration = peer.receive_matching(kSipTimeout, request("REGISTER"));
  ASSERT_TRUE(registration);
  // A registrar confirms a binding by repeating the Contact in its 200, here with a lifetime of
  // 600 seconds.
  const std::string contact = "Contact: " + peers::header_value(registration->bytes, "Contact").value_or("");
  ASSERT_TRUE(peer.send_to(registration->from_port,
                           answer(registration->bytes, "200 OK", "reg-1", {contact + ";expires=600"})));
  struct state_case {
    bool online;
    const char* basic;
  } cases[] = {{true, "<basic>open</basic>"}, {false, "<basic>closed</basic>"}};
  for (const state_case& c : cases) {
    SCOPED_TRACE(c.basic);
    ASSERT_TRUE(baresip->set_presence(c.online));
    // The body is part of the match, so a PUBLISH that reports the other state is passed over
    // instead of failing the test.
    const auto publish = peer.receive_matching(kSipTimeout, [&](const Datagram& datagram) {
      return request("PUBLISH")(datagram) && datagram.bytes.find(c.basic) != std::string::npos;
    });
    ASSERT_TRUE(publish);
    EXPECT_EQ(peers::header_value(publish->bytes, "Event"), "presence");
    EXPECT_EQ(peers::header_value(publish->bytes, "Content-Type"), "application/pidf+xml");
    // A successful answer to PUBLISH has to name the stored state in SIP-ETag and give its
    // lifetime in Expires; the client refers to that tag when it next updates the state.
    ASSERT_TRUE(peer.send_to(publish->from_port,
                             answer(publish->bytes, "200 OK", "pub-1", {"SIP-ETag: tag-1", "Expires: 600"})));
  }
}

}  // namespace
