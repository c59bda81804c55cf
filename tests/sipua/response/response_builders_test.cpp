// Answers the stack builds: the default answer, its dialog-establishing completion, answers to INVITE and
// SUBSCRIBE sent over UDP on 127.0.0.1 to a scripted peer.
//
// Scenarios and the RFC clauses they check:
// - status line and reason phrases, the stack's own ones included (RFC 3261 7.2, 21);
// - To tag: none on a 100, a new one on a 180, the dialog's own in the dialog, an existing one kept
//   (RFC 3261 8.2.6.2, 12.1.1);
// - From, Vias in order, Call-ID, CSeq copied, User-Agent added (RFC 3261 8.2.6.2);
// - an answer that takes the headers over from a request freed after it prints as the copied one;
// - Event of answers to SUBSCRIBE, "presence" without one (RFC 6665 8.2.1);
// - dialog-establishing answers copy Record-Route in order and carry a Contact, with "transport" over
//   non-UDP Vias and the account's public address and port when known (RFC 3261 12.1.1, 19.1.4);
// - a user name a peer chose stays inside the Contact's URI (RFC 3261 25.1 escaping);
// - answering an INVITE: 180 and 200 reach the peer, the 2xx is kept for resending, a second final answer
//   and a 2xx on a closed dialog are refused (RFC 3261 13.3.1.4, 17.2.1);
// - answering a SUBSCRIBE: 202 creates the callee dialog with the tag the peer received; failures carry no
//   Contact (RFC 6665 4.2.1).
#include "response/response_builders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "address/nat_tables.h"
#include "call/call.h"
#include "call/call_api.h"
#include "core/linked_records.h"
#include "core/sipua_internal.h"
#include "peers/udp_peer.h"
#include "request/request_common.h"
#include "support/parsed_message.h"
#include "support/stack_fixture.h"
#include "transport/transport.h"

namespace sipua {
namespace {

using sipua_test::eventually;
using sipua_test::parse_sip;
using sipua_test::parsed_message;

constexpr std::chrono::milliseconds kWait(3000);

// The defaults make a complete INVITE, so a test names only what it changes. Designated
// initializers must follow the order of the fields: method before to, and peer_port before
// contact_host.
struct request_parts {
  std::string method = "INVITE";
  std::string to = "<sip:bob@127.0.0.1>";
  std::string via_protocol = "UDP";
  // Goes into the top Via and the Contact. Tests that wait for a datagram set it to their peer's
  // port, because answers are sent back to the top Via.
  int peer_port = 5998;
  std::string contact_host = "127.0.0.1";
  std::string extra;  // further header lines, each ended by CR LF
};

// The branch is the RFC 3261 cookie followed by the method, such as z9hG4bKINVITE, so equal parts
// give an identical request. The second Via and the two Record-Routes never change; they are there
// to show whether answers keep their order.
std::string request_text(const request_parts& parts) {
  return parts.method + " sip:bob@127.0.0.1 SIP/2.0\r\n" + "Via: SIP/2.0/" + parts.via_protocol +
         " 127.0.0.1:" + std::to_string(parts.peer_port) + ";branch=z9hG4bK" + parts.method +
         "\r\n"
         "Via: SIP/2.0/UDP 192.0.2.50:5060;branch=z9hG4bKproxy\r\n"
         "Record-Route: <sip:p1.example.com;lr>\r\n"
         "Record-Route: <sip:p2.example.com;lr>\r\n"
         "From: <sip:alice@127.0.0.1>;tag=alice-tag\r\n"
         "To: " +
         parts.to +
         "\r\n"
         "Call-ID: answer-1@127.0.0.1\r\n"
         "CSeq: 4 " +
         parts.method + "\r\n" + "Contact: <sip:alice@" + parts.contact_host + ":" + std::to_string(parts.peer_port) +
         ">\r\n" + parts.extra + "Content-Length: 0\r\n\r\n";
}

// The library allocates the text, so it is copied by its length and then released with
// osip_free().
std::string printed(osip_message_t* message) {
  char* text = nullptr;
  size_t length = 0;
  if (osip_message_to_str(message, &text, &length) != 0) return "";
  std::string copy(text, length);
  osip_free(text);
  return copy;
}

// Null means that the To has no tag at all, which the tests tell apart from an empty tag.
const char* to_tag(osip_message_t* answer) { return tag_value(answer->to); }

// Reads the first Contact and gives an empty string when there is none or it cannot be printed, so
// the result can be compared directly.
std::string contact_of(osip_message_t* answer) {
  osip_contact_t* contact = nullptr;
  if (osip_message_get_contact(answer, 0, &contact) < 0 || contact == nullptr) return "";
  char* text = nullptr;
  osip_contact_to_str(contact, &text);
  std::string copy = text != nullptr ? text : "";
  osip_free(text);
  return copy;
}

// The hosts are collected in list order, so comparing the vector checks the sequence as well as
// the content.
std::vector<std::string> record_route_hosts(osip_message_t* answer) {
  std::vector<std::string> hosts;
  for (int position = 0; !osip_list_eol(&answer->record_routes, position); ++position)
    hosts.push_back(static_cast<osip_record_route_t*>(osip_list_get(&answer->record_routes, position))->url->host);
  return hosts;
}

// Holds what the tests of built answers share. Each helper parses a request of its own, so one
// answer cannot affect the request of the next.
class Answers : public sipua_test::StackFixture {
 protected:
  // The port table is emptied after the stack has stopped; a record such as the one for bob with
  // port 40123 would otherwise change the Contact in later tests.
  void TearDown() override {
    StackFixture::TearDown();
    PORT_Init();
  }

  // The default answer, built under the lock; null when building fails.
  parsed_message default_answer(const request_parts& parts, int status, osip_dialog* dialog = nullptr) {
    // The request is released when this function returns, so the answer handed back must own
    // copies of the headers it took from it.
    parsed_message request = parse_sip(request_text(parts));
    osip_message_t* answer = nullptr;
    locked([&] { EXPECT_EQ(_sipua_build_response_default(&answer, dialog, status, request.get()), 0); });
    return parsed_message(answer);
  }

  // A default answer completed as one that establishes a dialog.
  parsed_message completed_answer(const request_parts& parts, int status = 200) {
    parsed_message request = parse_sip(request_text(parts));
    osip_message_t* answer = nullptr;
    locked([&] {
      // A failed ASSERT leaves only the lambda; the function then goes on and returns whatever
      // answer there is. The default answer has to come first, since the completion works on its
      // Vias.
      ASSERT_EQ(_sipua_build_response_default(&answer, nullptr, status, request.get()), 0);
      EXPECT_EQ(complete_answer_that_establish_a_dialog(answer, request.get()), 0);
    });
    return parsed_message(answer);
  }

  std::string own_contact(const std::string& user) {
    std::string address;
    locked([&] { EXPECT_EQ(request_local_address(user.c_str(), address), 0); });
    std::string user_part = user.empty() ? "" : user + "@";
    return "<sip:" + user_part + address + ":" + std::to_string(stack_port()) + ">";
  }
};

// The method belongs to the key, because the same status can have different phrases.
struct reason_case {
  int status;
  const char* method;
  const char* reason;
};

TEST_F(Answers, ReasonPhrasesAreTheStacksOwn) {
  // Two codes depend on the method: 202 reads "Accepted subscription" for SUBSCRIBE but "Accepted"
  // for REFER, and 481 speaks of a subscription for NOTIFY but of a call leg for BYE. 299 and 799
  // cover codes without a phrase, one inside the usual classes and one beyond them.
  const reason_case cases[] = {
      {.status = 100, .method = "INVITE", .reason = "Trying"},
      {.status = 101, .method = "INVITE", .reason = "Dialog Establishement"},
      {.status = 180, .method = "INVITE", .reason = "Ringing"},
      {.status = 200, .method = "BYE", .reason = "OK"},
      {.status = 202, .method = "SUBSCRIBE", .reason = "Accepted subscription"},
      {.status = 202, .method = "REFER", .reason = "Accepted"},
      {.status = 299, .method = "INVITE", .reason = "Unknown code"},
      {.status = 400, .method = "INFO", .reason = "Bad Request"},
      {.status = 481, .method = "NOTIFY", .reason = "Subscription Does Not Exist"},
      {.status = 481, .method = "BYE", .reason = "Call Leg/Transaction Does Not Exist"},
      {.status = 486, .method = "INVITE", .reason = "Busy Here"},
      {.status = 487, .method = "INVITE", .reason = "Request Cancelled"},
      {.status = 491, .method = "INVITE", .reason = "Request Pending"},
      {.status = 500, .method = "INVITE", .reason = "Internal Server Error"},
      {.status = 501, .method = "UPDATE", .reason = "Not Implemented"},
      {.status = 799, .method = "INVITE", .reason = "Unknown code"},
  };
  for (const reason_case& expected : cases) {
    parsed_message answer = default_answer({.method = expected.method}, expected.status);
    ASSERT_NE(answer, nullptr) << expected.status;
    EXPECT_EQ(answer->status_code, expected.status);
    EXPECT_STREQ(answer->reason_phrase, expected.reason) << expected.status << " " << expected.method;
    EXPECT_STREQ(answer->sip_version, "SIP/2.0");
  }
}

TEST_F(Answers, ToTagIsNoneOnA100NewOnA180AndTheDialogsOwnInTheDialog) {
  // The empty braces give the default INVITE, whose To has no tag, so a tag in the answer can only
  // come from the builder.
  parsed_message trying = default_answer({}, 100);
  EXPECT_EQ(to_tag(trying.get()), nullptr);

  parsed_message ringing = default_answer({}, 180);
  ASSERT_NE(to_tag(ringing.get()), nullptr);
  EXPECT_STRNE(to_tag(ringing.get()), "");
  // The request is the same as before, so a different tag shows that it is made for each answer
  // and not derived from the request.
  parsed_message ringing_again = default_answer({}, 180);
  EXPECT_STRNE(to_tag(ringing.get()), to_tag(ringing_again.get()));

  // Only the local tag is filled in. It points to a string literal, with the const cast away to
  // fit the field, so this dialog must not be passed to osip_dialog_free().
  osip_dialog dialog{};
  dialog.local_tag = const_cast<char*>("own-tag");
  parsed_message in_dialog = default_answer({.method = "INFO"}, 200, &dialog);
  EXPECT_STREQ(to_tag(in_dialog.get()), "own-tag");

  // Request and dialog disagree here on purpose: the tag in the request, bob-tag, wins over
  // own-tag.
  parsed_message tagged = default_answer({.method = "BYE", .to = "<sip:bob@127.0.0.1>;tag=bob-tag"}, 200, &dialog);
  EXPECT_STREQ(to_tag(tagged.get()), "bob-tag");
}

TEST_F(Answers, DefaultAnswerCopiesTheRequestsIdentityAndAddsUserAgent) {
  locked([] { sipua_set_user_agent("Tavrinolex/2.1"); });
  parsed_message answer = default_answer({}, 486);
  ASSERT_NE(answer, nullptr);
  const std::string text = printed(answer.get());
  EXPECT_EQ(peers::header_value(text, "From"), "<sip:alice@127.0.0.1>;tag=alice-tag");
  EXPECT_EQ(peers::header_value(text, "Call-ID"), "answer-1@127.0.0.1");
  EXPECT_EQ(peers::header_value(text, "CSeq"), "4 INVITE");
  EXPECT_EQ(peers::header_value(text, "User-Agent"), "Tavrinolex/2.1");
  // The peer's own Via must stay on top, followed by the proxy's, because an answer travels back
  // along this list from the top.
  ASSERT_EQ(osip_list_size(&answer->vias), 2);
  EXPECT_STREQ(static_cast<osip_via_t*>(osip_list_get(&answer->vias, 0))->host, "127.0.0.1");
  EXPECT_STREQ(static_cast<osip_via_t*>(osip_list_get(&answer->vias, 1))->host, "192.0.2.50");
  // The request has a Content-Length, a Contact and Record-Routes, but the default answer takes
  // over none of them. Contact and Record-Route come with the completion step.
  EXPECT_EQ(answer->content_length, nullptr);
  EXPECT_TRUE(osip_list_eol(&answer->contacts, 0));
  EXPECT_TRUE(osip_list_eol(&answer->record_routes, 0));

  // Points to an existing answer before the call, so null afterwards shows that the builder clears
  // its output when it refuses. The message itself still belongs to answer.
  osip_message_t* none = answer.get();
  locked([&] { EXPECT_EQ(_sipua_build_response_default(&none, nullptr, 200, nullptr), SIPUA_BADPARAMETER); });
  EXPECT_EQ(none, nullptr);
}

TEST_F(Answers, AnAnswerTakingTheRequestsHeadersPrintsAsTheCopiedOne) {
  locked([] { sipua_set_user_agent("Tavrinolex/2.1"); });
  // A tagged To keeps its tag, so that both answers carry the same.
  const request_parts parts{.method = "OPTIONS", .to = "<sip:bob@127.0.0.1>;tag=bob-tag"};
  parsed_message copied = default_answer(parts, 200);
  ASSERT_NE(copied, nullptr);
  // A second request with the same text is needed, because the builder tested here empties the one
  // it gets.
  parsed_message request = parse_sip(request_text(parts));
  osip_message_t* answer = nullptr;
  locked([&] { ASSERT_EQ(build_answer_taking_headers(&answer, 200, request.get()), 0); });
  parsed_message taken(answer);
  EXPECT_EQ(printed(taken.get()), printed(copied.get()));
  // The headers have moved to the answer, so the request must no longer point to them; otherwise
  // both messages would free the same memory.
  EXPECT_EQ(request->to, nullptr);
  EXPECT_EQ(request->from, nullptr);
  EXPECT_EQ(request->call_id, nullptr);
  EXPECT_EQ(request->cseq, nullptr);
  EXPECT_TRUE(osip_list_eol(&request->vias, 0));
}

TEST_F(Answers, AnswersToSubscribeNameTheEventPackage) {
  struct event_case {
    std::string header;
    std::string expected;
  };
  // The lower-case name shows that the header is found whatever its case, and the empty entry
  // leaves the request without an Event.
  const event_case cases[] = {
      {.header = "Event: dialog\r\n", .expected = "dialog"},
      {.header = "event: message-summary\r\n", .expected = "message-summary"},
      {.header = "", .expected = "presence"},
  };
  for (const event_case& event : cases) {
    parsed_message answer = default_answer({.method = "SUBSCRIBE", .extra = event.header}, 202);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(peers::header_value(printed(answer.get()), "Event"), event.expected) << event.header;
  }
  // nullopt means that there is no such header, so the "presence" default is limited to SUBSCRIBE
  // and does not reach an answer to INVITE.
  parsed_message to_invite = default_answer({}, 200);
  EXPECT_EQ(peers::header_value(printed(to_invite.get()), "Event"), std::nullopt);
}

TEST_F(Answers, DialogAnswersCopyRecordRoutesAndCarryTheOwnContact) {
  parsed_message answer = completed_answer({});
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(record_route_hosts(answer.get()), (std::vector<std::string>{"p1.example.com", "p2.example.com"}));
  EXPECT_EQ(contact_of(answer.get()), own_contact("bob"));

  // The request line still names bob, and only the To has lost its user. A Contact without a user
  // therefore shows that the name is taken from the To.
  parsed_message without_user = completed_answer({.to = "<sip:127.0.0.1>"});
  EXPECT_EQ(contact_of(without_user.get()), own_contact(""));
}

TEST_F(Answers, ContactNamesTheTransportOfANonUdpVia) {
  // TCP stands only in the request's top Via while the stack itself runs on UDP, so the parameter
  // follows the Via.
  parsed_message answer = completed_answer({.via_protocol = "TCP"});
  const std::string udp_contact = own_contact("bob");
  // Cuts off the closing bracket and adds the parameter in front of a new one: <sip:bob@host:port>
  // becomes <sip:bob@host:port;transport=TCP>.
  EXPECT_EQ(contact_of(answer.get()), udp_contact.substr(0, udp_contact.size() - 1) + ";transport=TCP>");
}

TEST_F(Answers, ContactTakesTheAccountsPublicAddressAndPort) {
  locked([] { PORT_Set_Port_For_Account(40123, "bob", "198.51.100.20"); });
  parsed_message answer = completed_answer({});
  EXPECT_EQ(contact_of(answer.get()), "<sip:bob@198.51.100.20:40123>");
  // The record belongs to bob, so the answer for carol keeps the stack's own address and port.
  parsed_message other_user = completed_answer({.to = "<sip:carol@127.0.0.1>"});
  EXPECT_EQ(contact_of(other_user.get()), own_contact("carol"));
}

TEST_F(Answers, MasqueradeAddressStandsInTowardsPublicPeers) {
  // Port 0 names no port of its own, so the expected Contact combines the masquerade address with
  // the listening port.
  locked([] { tl_udp.tl_masquerade_contact("203.0.113.5", 0); });
  const std::string masqueraded = "<sip:bob@203.0.113.5:" + std::to_string(stack_port()) + ">";
  EXPECT_EQ(contact_of(completed_answer({.contact_host = "198.51.100.7"}).get()), masqueraded);
  EXPECT_EQ(contact_of(completed_answer({.contact_host = "192.168.1.2"}).get()), own_contact("bob"));
  // Set back to none, since tl_udp is shared and the setting would otherwise still be there for
  // whatever runs next in this test.
  locked([] { tl_udp.tl_masquerade_contact("", 0); });
}

TEST_F(Answers, UserNameAPeerChoseStaysInsideTheContactUri) {
  // Decoded, the user is a>;x. Printed unescaped, its > would close the URI after "a", and the
  // rest would be read as a parameter of the Contact header.
  parsed_message answer = completed_answer({.to = "<sip:a%3E%3Bx@127.0.0.1>"});
  ASSERT_NE(answer, nullptr);
  // The answer is printed and parsed again, so the check sees what a receiver would see and not
  // the fields the builder filled in.
  parsed_message reparsed = parse_sip(printed(answer.get()));
  ASSERT_NE(reparsed, nullptr);
  ASSERT_EQ(osip_list_size(&reparsed->contacts), 1);
  osip_contact_t* contact = nullptr;
  osip_message_get_contact(reparsed.get(), 0, &contact);
  EXPECT_STREQ(contact->url->username, "a>;x");
  // No header parameter may have appeared, which would be the sign that part of the name had left
  // the URI.
  EXPECT_TRUE(osip_list_eol(&contact->gen_params, 0));
}

TEST_F(Answers, CompletionNeedsATopViaWithATransport) {
  parsed_message request = parse_sip(request_text({}));
  locked([&] {
    osip_message_t* answer = nullptr;
    ASSERT_EQ(_sipua_build_response_default(&answer, nullptr, 200, request.get()), 0);
    parsed_message owned(answer);
    // Empties the Vias of the answer while the request keeps its own. The refusal that follows
    // shows that the completion reads the transport from the answer.
    osip_list_special_free(&answer->vias, [](void* via) { osip_via_free(static_cast<osip_via_t*>(via)); });
    EXPECT_EQ(complete_answer_that_establish_a_dialog(answer, request.get()), SIPUA_SYNTAXERROR);
  });
}

// A server transaction of the stack's machines holding a request the peer sent.
class ServerAnswers : public Answers {
 protected:
  // Everything is given up under the lock and before the stack stops, while the context it belongs
  // to still exists.
  void TearDown() override {
    locked([&] {
      if (call != nullptr) sipua_call_free(call);
      while (sipua_dialog* dialog = subscription_dialogs) {
        // Taken off the list first, which moves the head to the next dialog; the loop ends when
        // the head is null.
        unlink(subscription_dialogs, dialog);
        sipua_dialog_free(dialog);
      }
      // The transaction is put into the context's list instead of being freed here, so it goes
      // back to the stack. The one of an INVITE stays with its call.
      if (subscribe != nullptr) osip_list_add(&sipua_ctx.transactions, subscribe, 0);
    });
    Answers::TearDown();
  }

  // Queues a request as if it had come from the network and returns once the transaction has
  // stored it. IST is the machine for INVITE, NIST the one for other methods.
  osip_transaction_t* received(osip_fsm_type_t kind, const request_parts& parts) {
    osip_transaction_t* transaction = nullptr;
    locked([&] {
      const std::string text = request_text(parts);
      osip_event_t* arrival = osip_parse(text.data(), text.size());
      ASSERT_NE(arrival, nullptr);
      // The transaction is set up from the parsed request and must exist before the event is
      // queued, since the event is added to its queue.
      ASSERT_EQ(_sipua_transaction_init(&transaction, kind, sipua_ctx.fixed.osip, arrival->sip), 0);
      osip_transaction_add_event(transaction, arrival);
      // Wakes the stack's worker, so that the queued event is handled without waiting for its next
      // round.
      __sipua_wakeup();
    });
    // The lock is taken anew for each look and released in between; held throughout, it would keep
    // the worker from processing the event.
    EXPECT_TRUE(eventually([&] {
      bool ready = false;
      locked([&] { ready = transaction->orig_request != nullptr; });
      return ready;
    }));
    return transaction;
  }

  // The call must exist first, because the answering function finds its INVITE through inc_tr. The
  // request names the peer's real port, so answers arrive at this test's socket.
  void receive_invite() {
    locked([&] { ASSERT_EQ(sipua_call_init(&call), 0); });
    call->inc_tr = received(IST, {.peer_port = peer.port()});
  }

  // Picks the datagram by status code, so an answer with another code does not satisfy the wait.
  // It waits for up to kWait, three seconds.
  std::optional<peers::Datagram> answer_with(int status) {
    return peer.receive_matching(
        kWait, [status](const peers::Datagram& datagram) { return peers::status_code(datagram.bytes) == status; });
  }

  peers::UdpPeer peer;
  sipua_call* call = nullptr;
  osip_transaction_t* subscribe = nullptr;
  // Head of the list that an accepted SUBSCRIBE adds its dialog to; TearDown empties it.
  sipua_dialog* subscription_dialogs = nullptr;
};

TEST_F(ServerAnswers, RingingThenOkReachThePeerAndTheOkIsKeptInTheDialog) {
  receive_invite();
  // Worked out before the locked block, since own_contact() takes the lock itself.
  const std::string expected_contact = own_contact("bob");
  osip_message_t* ringing = nullptr;
  sipua_dialog* dialog = nullptr;
  locked([&] {
    // With an output pointer and 0 at the end, the built 180 is handed to the test, which needs it
    // for the dialog and frees it afterwards.
    ASSERT_EQ(_sipua_answer_invite_123456xx(call, nullptr, 180, &ringing, 0), 0);
    ASSERT_NE(ringing, nullptr);
    EXPECT_EQ(contact_of(ringing), expected_contact);
    // The dialog is made from the request and the 180, so it takes its local tag from the To of
    // that answer.
    ASSERT_EQ(sipua_dialog_init_as_uas(&dialog, call->inc_tr->orig_request, ringing), 0);
    link_first(call->dialogs, dialog);
    osip_message_free(ringing);
    ASSERT_EQ(_sipua_answer_invite_123456xx(call, dialog, 200, nullptr, 1), 0);
    // Both are checked under the same lock as the answer, so the copy and the confirmed state must
    // be there as soon as the call returns, before an ACK could be handled.
    EXPECT_NE(dialog->kept_200ok, nullptr);
    EXPECT_EQ(dialog->dialog->state, DIALOG_CONFIRMED);
  });

  std::optional<peers::Datagram> ok = answer_with(200);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(peers::first_line(ok->bytes), "SIP/2.0 200 OK");
  // Copied under the lock, because the dialog belongs to the stack's data. The 200 must carry the
  // same tag, or the peer would see a second dialog.
  std::string local_tag;
  locked([&] { local_tag = dialog->dialog->local_tag; });
  EXPECT_EQ(peers::header_value(ok->bytes, "To"), "<sip:bob@127.0.0.1>;tag=" + local_tag);
  EXPECT_EQ(peers::header_value(ok->bytes, "Contact"), expected_contact);
  // header_value() gives a single value here, the one of p1, which has to stay the first of the
  // two.
  EXPECT_EQ(peers::header_value(ok->bytes, "Record-Route"), "<sip:p1.example.com;lr>");
}

TEST_F(ServerAnswers, SecondFinalAnswerToAnInviteIsRefused) {
  receive_invite();
  // Without a dialog or an output pointer, and with 1 at the end, the function builds the 486 and
  // sends it itself.
  locked([&] { ASSERT_EQ(_sipua_answer_invite_123456xx(call, nullptr, 486, nullptr, 1), 0); });
  std::optional<peers::Datagram> busy = answer_with(486);
  ASSERT_TRUE(busy.has_value());
  EXPECT_EQ(peers::first_line(busy->bytes), "SIP/2.0 486 Busy Here");
  EXPECT_EQ(peers::header_value(busy->bytes, "Contact"), std::nullopt);

  // The answer passes through the worker, so the new state is waited for. Until the transaction
  // has left both proceeding states, a second answer would not test the rule.
  ASSERT_TRUE(eventually([&] {
    bool completed = false;
    locked([&] { completed = call->inc_tr->state != IST_PROCEEDING && call->inc_tr->state != IST_PRE_PROCEEDING; });
    return completed;
  }));
  // The second code differs from the first, so what counts is that a final answer has gone out,
  // not that the same one is repeated.
  locked([&] { EXPECT_EQ(_sipua_answer_invite_123456xx(call, nullptr, 200, nullptr, 1), SIPUA_WRONG_STATE); });
  EXPECT_EQ(trace.count("sipua: transaction already answered\n"), 1);
}

TEST_F(ServerAnswers, InviteAnswersNeedAnInviteAndAnOpenDialog) {
  locked([&] {
    // A new call has no incoming transaction yet, which is the case reported as not found.
    ASSERT_EQ(sipua_call_init(&call), 0);
    EXPECT_EQ(_sipua_answer_invite_123456xx(call, nullptr, 180, nullptr, 1), SIPUA_NOTFOUND);
  });
  EXPECT_EQ(trace.count("sipua: cannot find transaction to answer\n"), 1);

  call->inc_tr = received(IST, {.peer_port = peer.port()});
  locked([&] {
    osip_message_t* ringing = nullptr;
    // This 180 serves only to make a dialog; it can be freed as soon as the dialog has been set up
    // from it.
    ASSERT_EQ(_sipua_answer_invite_123456xx(call, nullptr, 180, &ringing, 0), 0);
    sipua_dialog* dialog = nullptr;
    ASSERT_EQ(sipua_dialog_init_as_uas(&dialog, call->inc_tr->orig_request, ringing), 0);
    osip_message_free(ringing);
    link_first(call->dialogs, dialog);
    // Closes the dialog while its record stays linked to the call. The pointer is set to null both
    // to mark it as closed and to keep TearDown from freeing it twice.
    osip_dialog_free(dialog->dialog);
    dialog->dialog = nullptr;
    EXPECT_EQ(_sipua_answer_invite_123456xx(call, dialog, 200, nullptr, 1), SIPUA_WRONG_STATE);
  });
  EXPECT_EQ(trace.count("sipua: cannot answer this closed transaction\n"), 1);
}

TEST_F(ServerAnswers, AcceptedSubscribeMakesTheCalleeDialogWithTheTagThePeerGot) {
  subscribe = received(NIST, {.method = "SUBSCRIBE", .peer_port = peer.port()});
  // The list head is passed by address, because the answer creates the dialog and puts it into the
  // list.
  locked([&] { EXPECT_EQ(answer_subscribe_1xx(subscribe, &subscription_dialogs, nullptr, 202), 0); });
  std::optional<peers::Datagram> accepted = answer_with(202);
  ASSERT_TRUE(accepted.has_value());
  EXPECT_EQ(peers::first_line(accepted->bytes), "SIP/2.0 202 Accepted subscription");
  // The request has no Event header, so the default must also appear in the answer that is really
  // sent.
  EXPECT_EQ(peers::header_value(accepted->bytes, "Event"), "presence");
  EXPECT_EQ(peers::header_value(accepted->bytes, "Contact"), own_contact("bob"));
  locked([&] {
    ASSERT_NE(subscription_dialogs, nullptr);
    // Exactly one dialog may come from one accepted request.
    EXPECT_EQ(subscription_dialogs->next, nullptr);
    EXPECT_EQ(subscription_dialogs->dialog->type, DIALOG_CALLEE);
    // The tag the peer received is the one it will use to recognize later requests in this dialog,
    // so the stored tag must be the same.
    EXPECT_EQ(peers::header_value(accepted->bytes, "To"),
              std::string("<sip:bob@127.0.0.1>;tag=") + subscription_dialogs->dialog->local_tag);
  });
}

TEST_F(ServerAnswers, RefusedSubscribeCarriesNoContact) {
  // A null transaction is refused with an error code before anything is sent, so this check needs
  // no request from the peer.
  locked([&] { EXPECT_EQ(answer_subscribe_3456xx(nullptr, nullptr, 403), SIPUA_NOTFOUND); });
  EXPECT_EQ(trace.count("sipua: cannot find transaction to answer"), 1);

  subscribe = received(NIST, {.method = "SUBSCRIBE", .peer_port = peer.port()});
  locked([&] { EXPECT_EQ(answer_subscribe_3456xx(subscribe, nullptr, 403), 0); });
  std::optional<peers::Datagram> refused = answer_with(403);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(peers::first_line(refused->bytes), "SIP/2.0 403 Forbidden");
  // Checked on the datagram itself: a refusal sets up no dialog, so it gives the peer no address
  // for further requests.
  EXPECT_EQ(peers::header_value(refused->bytes, "Contact"), std::nullopt);
  EXPECT_EQ(subscription_dialogs, nullptr);
}

}  // namespace
}  // namespace sipua
