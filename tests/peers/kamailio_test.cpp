/*
 * Runs real kamailio servers with their default options and talks to them in hand-written SIP over
 * UDP. The helpers build requests that name the peer's own port, so that replies and relayed
 * requests come back to its socket, and final_response picks the answer to judge. The tests follow
 * the routing from a direct reply through registration to relaying, then check that stopping
 * cleans up and that instances stay separate.
 */
#include "peers/kamailio.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sstream>

#include "peers/process_group.h"
#include "peers/udp_peer.h"

namespace {

using namespace std::chrono_literals;
using peers::Datagram;
using peers::Kamailio;
using peers::UdpPeer;

constexpr auto kReplyTimeout = 2s;

// The prefix z9hG4bK marks a branch that identifies its transaction, as RFC 3261 asks, and rport
// requests the reply at the port the datagram came from.
std::string via(const UdpPeer& peer, std::string_view branch) {
  return "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(peer.port()) + ";rport;branch=z9hG4bK-" + std::string(branch);
}

// Without a user there is no "@" part, which is what the OPTIONS route needs: it answers only when
// the Request-URI has no user.
std::string server_uri(const Kamailio& kamailio, std::string_view user = {}) {
  const auto user_part = user.empty() ? std::string() : std::string(user) + "@";
  return "sip:" + user_part + "127.0.0.1:" + std::to_string(kamailio.port());
}

std::string contact_uri(const UdpPeer& peer, std::string_view user) {
  return "sip:" + std::string(user) + "@127.0.0.1:" + std::to_string(peer.port());
}

// The Call-ID also serves as the branch, so requests with different Call-IDs are separate
// transactions.
std::string options_request(const UdpPeer& peer, const Kamailio& kamailio, std::string_view call_id) {
  return peers::sip_message({"OPTIONS " + server_uri(kamailio) + " SIP/2.0", via(peer, call_id), "Max-Forwards: 70",
                             "From: <sip:tester@127.0.0.1>;tag=t1", "To: <" + server_uri(kamailio) + ">",
                             "Call-ID: " + std::string(call_id), "CSeq: 1 OPTIONS"});
}

// The address of record has no port while message_request puts the server's port in its URI. The
// lookup still finds the binding, as the registrar goes by the user part by default.
std::string register_request(const UdpPeer& peer, const Kamailio& kamailio, std::string_view user) {
  const auto address_of_record = "<sip:" + std::string(user) + "@127.0.0.1>";
  return peers::sip_message({"REGISTER " + server_uri(kamailio) + " SIP/2.0", via(peer, "register"), "Max-Forwards: 70",
                             "From: " + address_of_record + ";tag=r1", "To: " + address_of_record,
                             "Call-ID: register-" + std::string(user), "CSeq: 1 REGISTER",
                             "Contact: <" + contact_uri(peer, user) + ">", "Expires: 60"});
}

// Branch, tag and Call-ID are fixed, so a second message from the same peer to the same server
// would look like a retransmission of the first.
std::string message_request(const UdpPeer& peer, const Kamailio& kamailio, std::string_view to_user,
                            std::string_view text) {
  return peers::sip_message(
      {"MESSAGE " + server_uri(kamailio, to_user) + " SIP/2.0", via(peer, "message"), "Max-Forwards: 70",
       "From: <sip:tester@127.0.0.1>;tag=m1", "To: <" + server_uri(kamailio, to_user) + ">", "Call-ID: message-1",
       "CSeq: 1 MESSAGE", "Content-Type: text/plain"},
      text);
}

// The first final response, skipping provisional ones.
std::optional<Datagram> final_response(UdpPeer& peer) {
  // A relayed request can draw a 100 from kamailio before its real answer, so codes below 200 are
  // passed over.
  return peer.receive_matching(kReplyTimeout, [](const Datagram& d) { return peers::status_code(d.bytes) >= 200; });
}

// False for a failed send, a missing reply and a refusal alike. It also takes the reply off the
// peer's socket, so a later receive does not meet it.
bool registers(UdpPeer& peer, const Kamailio& kamailio, std::string_view user) {
  if (!peer.send_to(kamailio.port(), register_request(peer, kamailio, user))) {
    return false;
  }
  const auto reply = final_response(peer);
  return reply && peers::status_code(reply->bytes) == 200;
}

// A file that cannot be opened reads as empty, so a search in it finds nothing and the test fails
// there.
std::string read_file(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class KamailioTest : public testing::Test {
 protected:
  void SetUp() override {
    // A new server for each test keeps the registrations of one test out of the next. A failed
    // assertion here skips the test body, so the bodies use kamailio_ without checking it.
    kamailio_ = Kamailio::start();
    ASSERT_NE(kamailio_, nullptr) << "kamailio did not start; see the test output";
  }

  std::unique_ptr<Kamailio> kamailio_;
};

TEST_F(KamailioTest, AnswersOptionsToItselfWith200) {
  UdpPeer peer;
  ASSERT_TRUE(peer.send_to(kamailio_->port(), options_request(peer, *kamailio_, "options-1")));
  const auto reply = final_response(peer);
  ASSERT_TRUE(reply);
  EXPECT_EQ(peers::status_code(reply->bytes), 200);
  EXPECT_EQ(peers::header_value(reply->bytes, "Call-ID"), "options-1");
  EXPECT_EQ(peers::header_value(reply->bytes, "CSeq"), "1 OPTIONS");
  EXPECT_EQ(reply->from_port, kamailio_->port());
}

TEST_F(KamailioTest, RegisterIsAcceptedAndTheReplyCarriesTheContact) {
  UdpPeer alice;
  ASSERT_TRUE(alice.send_to(kamailio_->port(), register_request(alice, *kamailio_, "alice")));
  const auto reply = final_response(alice);
  ASSERT_TRUE(reply);
  EXPECT_EQ(peers::status_code(reply->bytes), 200) << reply->bytes;
  const auto contact = peers::header_value(reply->bytes, "Contact");
  ASSERT_TRUE(contact) << reply->bytes;
  // The closing bracket makes the whole port count: port 4000 would otherwise also match 40001.
  EXPECT_NE(contact->find("<" + contact_uri(alice, "alice") + ">"), std::string::npos) << *contact;
  // Only the parameter's presence is checked, so the granted time may differ from the 60 seconds
  // asked for.
  EXPECT_NE(contact->find("expires="), std::string::npos) << *contact;
}

TEST_F(KamailioTest, RelaysARequestToTheRegisteredContact) {
  UdpPeer bob;
  ASSERT_TRUE(registers(bob, *kamailio_, "bob"));
  UdpPeer alice;
  ASSERT_TRUE(alice.send_to(kamailio_->port(), message_request(alice, *kamailio_, "bob", "hi bob")));

  const auto relayed =
      bob.receive_matching(kReplyTimeout, [](const Datagram& d) { return d.bytes.starts_with("MESSAGE "); });
  ASSERT_TRUE(relayed);
  // The request was sent to the server's URI; the lookup has replaced that with bob's registered
  // contact.
  EXPECT_EQ(peers::first_line(relayed->bytes), "MESSAGE " + contact_uri(bob, "bob") + " SIP/2.0");
  EXPECT_TRUE(relayed->bytes.ends_with("\r\n\r\nhi bob"));
  EXPECT_EQ(relayed->from_port, kamailio_->port());
}

// The route logs before it replies, so the log is read only once the 404 is in. The logged URI is
// the full Request-URI, port included.
TEST_F(KamailioTest, RequestForAnUnknownUserGets404AndIsLogged) {
  UdpPeer alice;
  ASSERT_TRUE(alice.send_to(kamailio_->port(), message_request(alice, *kamailio_, "nobody", "anyone?")));
  const auto reply = final_response(alice);
  ASSERT_TRUE(reply);
  EXPECT_EQ(peers::status_code(reply->bytes), 404);
  EXPECT_NE(read_file(kamailio_->log_path()).find("no contact for " + server_uri(*kamailio_, "nobody")),
            std::string::npos);
}

TEST(Kamailio, StopLeavesNoProcessOfTheInstanceAndFreesItsPort) {
  auto kamailio = Kamailio::start();
  ASSERT_NE(kamailio, nullptr);
  const auto group = kamailio->process_group();
  // With a single member, the empty group after the stop would say nothing about the workers.
  ASSERT_GT(peers::process_group_members(group).size(), 1u) << "kamailio should run its workers in its group";

  // Stopping is bounded by its own grace and kill wait; the guard only keeps a hung stop from hanging the test.
  auto stopped = std::async(std::launch::async, [&] { kamailio->stop(); });
  ASSERT_EQ(stopped.wait_for(30s), std::future_status::ready);

  EXPECT_FALSE(peers::process_group_exists(group));
  EXPECT_TRUE(peers::process_group_members(group).empty());
  // Binding the same port again shows that no process still holds its UDP socket.
  EXPECT_NO_THROW(UdpPeer{kamailio->port()});
}

TEST(Kamailio, TwoInstancesRunSideBySideWithTheirOwnRegistrations) {
  auto first = Kamailio::start();
  auto second = Kamailio::start();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first->port(), second->port());
  EXPECT_NE(first->log_path(), second->log_path());

  UdpPeer carol;
  ASSERT_TRUE(registers(carol, *first, "carol"));
  UdpPeer dave;
  // Only the first server knows carol. A 404 from the second shows that the in-memory bindings are
  // not shared.
  ASSERT_TRUE(dave.send_to(second->port(), message_request(dave, *second, "carol", "are you there?")));
  const auto reply = final_response(dave);
  ASSERT_TRUE(reply);
  EXPECT_EQ(peers::status_code(reply->bytes), 404);
}

}  // namespace
