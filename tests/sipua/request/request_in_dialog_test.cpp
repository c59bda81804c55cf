// Requests inside dialogs, the route set, BYE and CANCEL.
//
// Scenarios: a request in a caller dialog goes to the remote target through the reversed Record-Route of the
// answer (RFC 3261 sections 12.1.2, 12.2.1.1) with the dialog's To, From and Call-ID; an ACK repeats the
// dialog's CSeq while every other request raises it (sections 12.2.1.1, 17.1.1.3); in a callee dialog the
// route set keeps the request's order and a strict first route becomes the request-URI, the others and the
// remote target the Route headers (section 12.2.1.1, three-entry route set); the in-dialog Contact names
// the local user, the discovered address (the masquerade address towards a public target) and the listening
// port, never the account's public port nor a transport; a local user a peer
// chose is escaped, not cut (section 19.1.2); a dialog without remote target gives no request; CANCEL copies
// the request-URI, the top Via only, To, From, Call-ID, the CSeq number and the routes (section 9.1).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/sipua_internal.h"
#include "dialog/dialog.h"
#include "request/request_builders.h"
#include "request_builders_support.h"

namespace sipua {
namespace {

using sipua_test::count_headers;
using sipua_test::header_of;
using sipua_test::normalized;
using sipua_test::parse_sip;
using sipua_test::RequestFixture;
using sipua_test::text_of;
using sipua_test::top_via_of;

using sipua_test::dialog_ptr;

// The peer's 200 to our INVITE, through two loose routers.
constexpr const char* kAnswerToOwnInvite =
    "SIP/2.0 200 OK\r\n"
    "Via: SIP/2.0/UDP 192.0.2.7:5060;rport;branch=z9hG4bK77\r\n"
    "Record-Route: <sip:p1.example.net;lr>\r\n"
    "Record-Route: <sip:p2.example.net;lr>\r\n"
    "From: <sip:alice@example.org>;tag=a1ice\r\n"
    "To: <sip:bob@example.com>;tag=b0b\r\n"
    "Call-ID: abc123@198.51.100.2\r\n"
    "CSeq: 20 INVITE\r\n"
    "Contact: <sip:bob@198.51.100.2:5070>\r\n"
    "Content-Length: 0\r\n\r\n";

// The peer's INVITE through three strict routers, with the To user given; our answer adds the To tag.
std::string peer_invite(const std::string& to_user) {
  // A Record-Route URI without an lr parameter marks a strict router, so none of the three carries
  // one. The To user is pasted in as it stands, so a caller has to pass it already escaped for a
  // SIP URI.
  return "INVITE sip:alice@192.0.2.7 SIP/2.0\r\n"
         "Via: SIP/2.0/UDP 198.51.100.2:5070;branch=z9hG4bKpeer1\r\n"
         "Record-Route: <sip:s1.example.net>\r\n"
         "Record-Route: <sip:s2.example.net>\r\n"
         "Record-Route: <sip:s3.example.net>\r\n"
         "From: \"Bob\" <sip:bob@example.com>;tag=b0b2\r\n"
         "To: <sip:" +
         to_user +
         "@example.org>\r\n"
         "Call-ID: peer7@198.51.100.2\r\n"
         "CSeq: 314 INVITE\r\n"
         "Contact: <sip:bob@198.51.100.2:5070>\r\n"
         "Max-Forwards: 70\r\n"
         "Content-Length: 0\r\n\r\n";
}

// Makes our 200 out of the INVITE's own text: everything before the first line break is replaced
// by the status line, and the tag goes to the end of the To line. All other headers stay equal, so
// Record-Route, Call-ID and CSeq match the request. The text needs a To header that is not its
// first line.
std::string own_answer(const std::string& invite) {
  std::string answer = invite;
  answer.replace(0, answer.find("\r\n"), "SIP/2.0 200 OK");
  // The + 2 steps over the line break found in front of "To: ". Without it the outer search would
  // stop at that same break and the tag would land at the end of the From line.
  size_t to_end = answer.find("\r\n", answer.find("\r\nTo: ") + 2);
  answer.insert(to_end, ";tag=a1ice9");
  return answer;
}

// Builds dialogs from fixed message texts instead of a running call, so tags, CSeq numbers and
// routes are known in advance. Each test makes its own dialog, because building requests changes
// the dialog's CSeq.
class InDialogRequest : public RequestFixture {
 protected:
  // The 200 alone is enough for the caller side: its From becomes the local party, its To the
  // remote one, and its CSeq 20 the number that the next request raises to 21.
  dialog_ptr caller_dialog() {
    message_ptr answer = parse_sip(kAnswerToOwnInvite);
    osip_dialog* dialog = nullptr;
    EXPECT_EQ(osip_dialog_init_as_uac(&dialog, answer.get()), 0);
    return dialog_ptr(dialog);
  }

  // The callee side needs both messages, the INVITE for the peer's data and the answer for our tag
  // a1ice9. The To user becomes the local user, which is how a test lets the peer choose it.
  dialog_ptr callee_dialog(const std::string& to_user = "alice") {
    std::string invite = peer_invite(to_user);
    message_ptr request = parse_sip(invite);
    message_ptr answer = parse_sip(own_answer(invite));
    osip_dialog* dialog = nullptr;
    EXPECT_EQ(osip_dialog_init_as_uas(&dialog, request.get(), answer.get()), 0);
    return dialog_ptr(dialog);
  }

  // Runs the builder inside locked and keeps its code in last_result, since the return value holds
  // just the message. Each call also checks that a request exists exactly when the code is 0. On
  // failure the result is null, so callers test it before use.
  message_ptr build(const char* method, osip_dialog* dialog) {
    osip_message_t* request = nullptr;
    locked([&] { last_result = _sipua_build_request_within_dialog(&request, method, dialog, "UDP"); });
    EXPECT_EQ(last_result == 0, request != nullptr);
    return message_ptr(request);
  }

  // Starts as an error, so reading it before any build cannot pass for success.
  int last_result = SIPUA_UNDEFINED_ERROR;
};

TEST_F(InDialogRequest, InCallerDialogGoesToTheRemoteTargetThroughTheReversedRecordRoute) {
  dialog_ptr dialog = caller_dialog();
  ASSERT_NE(dialog, nullptr);
  message_ptr request = build("INFO", dialog.get());
  ASSERT_NE(request, nullptr);
  // The full text is compared, so a missing, extra or reordered header fails too. The random
  // branch is the part that differs from run to run, hence the <branch> mark. The answer lists p1
  // before p2, and the request has to name p2 first.
  EXPECT_EQ(normalized(text_of(request.get())),
            "INFO sip:bob@198.51.100.2:5070 SIP/2.0\r\n"
            "Via: SIP/2.0/UDP " +
                local_host_port() +
                ";rport;branch=z9hG4bK<branch>\r\n"
                "Route: <sip:p2.example.net;lr>\r\n"
                "Route: <sip:p1.example.net;lr>\r\n"
                "From: <sip:alice@example.org>;tag=a1ice\r\n"
                "To: <sip:bob@example.com>;tag=b0b\r\n"
                "Call-ID: abc123@198.51.100.2\r\n"
                "CSeq: 21 INFO\r\n"
                "Contact: <sip:alice@" +
                local_host_port() +
                ">\r\n"
                "Max-Forwards: 70\r\n"
                "User-Agent: sipua/1.0.0\r\n"
                "Content-Length: 0\r\n\r\n");
}

TEST_F(InDialogRequest, AckRepeatsTheCSeqAndEveryOtherRequestRaisesIt) {
  dialog_ptr dialog = caller_dialog();
  ASSERT_NE(dialog, nullptr);
  struct cseq_step {
    const char* method;
    const char* cseq;
    const char* accept;
  };
  // The steps share one dialog and depend on their order: 20 for the first ACK, 21 for BYE, again
  // 21 for the ACK after it, 22 for OPTIONS. OPTIONS is also the one step that expects an Accept
  // value.
  const cseq_step steps[] = {
      {.method = "ACK", .cseq = "20 ACK", .accept = ""},
      {.method = "BYE", .cseq = "21 BYE", .accept = ""},
      {.method = "ACK", .cseq = "21 ACK", .accept = ""},
      {.method = "OPTIONS", .cseq = "22 OPTIONS", .accept = "application/sdp"},
  };
  for (const cseq_step& step : steps) {
    message_ptr request = build(step.method, dialog.get());
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(header_of(request.get(), "CSeq"), step.cseq);
    EXPECT_EQ(header_of(request.get(), "Accept"), step.accept) << step.method;
  }
  // Two of the four steps raise the number, so 20 ends at 22. An ACK that changed the stored value
  // would show here.
  EXPECT_EQ(dialog->local_cseq, 22);
}

TEST_F(InDialogRequest, StrictFirstRouteOfThreeBecomesTheRequestUriAndTheRemoteTargetTheLastRoute) {
  dialog_ptr dialog = callee_dialog();
  ASSERT_NE(dialog, nullptr);
  // Read before the BYE is built, because building raises it. The expected CSeq is this value plus
  // one, so the test does not depend on the number a callee dialog starts with.
  int cseq = dialog->local_cseq;
  osip_message_t* raw = nullptr;
  int result = SIPUA_UNDEFINED_ERROR;
  locked([&] { result = generating_bye(&raw, dialog.get(), "UDP"); });
  ASSERT_EQ(result, 0);
  message_ptr bye(raw);
  EXPECT_EQ(normalized(text_of(bye.get())),
            "BYE sip:s1.example.net SIP/2.0\r\n"
            "Via: SIP/2.0/UDP " +
                local_host_port() +
                ";rport;branch=z9hG4bK<branch>\r\n"
                "Route: <sip:s2.example.net>\r\n"
                "Route: <sip:s3.example.net>\r\n"
                "Route: <sip:bob@198.51.100.2:5070>\r\n"
                "From: <sip:alice@example.org>;tag=a1ice9\r\n"
                "To: \"Bob\" <sip:bob@example.com>;tag=b0b2\r\n"
                "Call-ID: peer7@198.51.100.2\r\n"
                "CSeq: " +
                std::to_string(cseq + 1) +
                " BYE\r\n"
                "Contact: <sip:alice@" +
                local_host_port() +
                ">\r\n"
                "Max-Forwards: 70\r\n"
                "User-Agent: sipua/1.0.0\r\n"
                "Content-Length: 0\r\n\r\n");
}

TEST_F(InDialogRequest, ContactNeverNamesTheTransport) {
  dialog_ptr dialog = caller_dialog();
  ASSERT_NE(dialog, nullptr);
  // Set to TCP before building, so that a Contact which did add a transport would differ from the
  // expected text.
  locked([] { copy_text(sipua_ctx.fixed.transport_name, "TCP"); });
  message_ptr request = build("UPDATE", dialog.get());
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(header_of(request.get(), "Contact"), "<sip:alice@" + local_host_port() + ">");
}

TEST_F(InDialogRequest, ContactTakesTheMasqueradeAddressTowardsAPublicTarget) {
  sipua_masquerade_contact("203.0.113.9", 5999);
  locked([] { PORT_Set_Port_For_Account(40012, "alice", "198.51.100.42"); });
  dialog_ptr dialog = caller_dialog();
  ASSERT_NE(dialog, nullptr);
  message_ptr request = build("INFO", dialog.get());
  ASSERT_NE(request, nullptr);
  // The account's public address and port are not used inside dialogs.
  EXPECT_EQ(header_of(request.get(), "Contact"), "<sip:alice@203.0.113.9:5999>");
  // The host is that of the remote target, and the trace line has to appear exactly once for the
  // one request built.
  EXPECT_EQ(trace.count("sipua: here is the resolved destination host=198.51.100.2\n"), 1);
}

TEST_F(InDialogRequest, LocalUserChosenByThePeerIsEscapedAndKeptWhole) {
  const std::string long_user(300, 'u');
  for (const std::string& user : {std::string("a%3Eb%40evil.example.net"), long_user}) {
    dialog_ptr dialog = callee_dialog(user);
    ASSERT_NE(dialog, nullptr);
    message_ptr request = build("INFO", dialog.get());
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(header_of(request.get(), "Contact"), "<sip:" + user + "@" + local_host_port() + ">");
  }
}

TEST_F(InDialogRequest, DialogWithoutRemoteTargetGivesNoRequest) {
  dialog_ptr dialog = caller_dialog();
  ASSERT_NE(dialog, nullptr);
  osip_contact_free(dialog->remote_target);
  // Cleared after the free, because the dialog still owns this field and would free it a second
  // time when it is released.
  dialog->remote_target = nullptr;
  EXPECT_EQ(build("INFO", dialog.get()), nullptr);
  EXPECT_EQ(last_result, SIPUA_SYNTAXERROR);
  // A refused build must not use up a number, so the dialog still stands at 20.
  EXPECT_EQ(dialog->local_cseq, 20);
  EXPECT_EQ(build("INFO", nullptr), nullptr);
  EXPECT_EQ(last_result, SIPUA_BADPARAMETER);
}

class CancelRequest : public RequestFixture {
 protected:
  message_ptr cancel_of(osip_message_t* request) {
    // Starts as a non-null value that is no real message. A generator that fails without setting
    // its output to null would leave it in place, and the check below would notice.
    osip_message_t* cancel = reinterpret_cast<osip_message_t*>(1);
    locked([&] { last_result = generating_cancel(&cancel, request); });
    EXPECT_EQ(last_result == 0, cancel != nullptr);
    return message_ptr(cancel);
  }

  message_ptr invite() {
    osip_message_t* request = nullptr;
    locked([&] {
      generating_request_out_of_dialog(&request, "INVITE", "<sip:bob@example.com>", "UDP", "<sip:alice@example.org>",
                                       "<sip:proxy.example.net;lr>");
    });
    return message_ptr(request);
  }

  int last_result = SIPUA_UNDEFINED_ERROR;
};

TEST_F(CancelRequest, CopiesTheCancelledRequestWithItsTopViaOnly) {
  message_ptr request = invite();
  ASSERT_NE(request, nullptr);
  // Gives the INVITE two Via headers, so copying all of them would show as an extra line in the
  // CANCEL.
  osip_message_set_via(request.get(), "SIP/2.0/UDP 198.51.100.9;branch=z9hG4bKsecond");
  // A Contact on the INVITE lets the comparison below prove that the CANCEL leaves it out.
  locked([&] { ASSERT_EQ(_sipua_dialog_add_contact(request.get(), nullptr), 0); });
  message_ptr cancel = cancel_of(request.get());
  ASSERT_NE(cancel, nullptr);
  // Compared without normalizing: the CANCEL must repeat the INVITE's own branch, so the random
  // values are read from the request. The CSeq keeps number 20 and changes just the method.
  EXPECT_EQ(text_of(cancel.get()),
            "CANCEL sip:bob@example.com SIP/2.0\r\n"
            "Via: " +
                top_via_of(request.get()) +
                "\r\n"
                "Route: <sip:proxy.example.net;lr>\r\n"
                "From: " +
                header_of(request.get(), "From") +
                "\r\n"
                "To: <sip:bob@example.com>\r\n"
                "Call-ID: " +
                header_of(request.get(), "Call-ID") +
                "\r\n"
                "CSeq: 20 CANCEL\r\n"
                "Max-Forwards: 70\r\n"
                "User-Agent: sipua/1.0.0\r\n"
                "Content-Length: 0\r\n\r\n");
}

TEST_F(CancelRequest, OfARequestWithoutTopViaOrCSeqGivesNothing) {
  EXPECT_EQ(cancel_of(nullptr), nullptr);
  EXPECT_EQ(last_result, SIPUA_BADPARAMETER);

  message_ptr without_via = invite();
  ASSERT_NE(without_via, nullptr);
  osip_via_t* via = static_cast<osip_via_t*>(osip_list_get(&without_via->vias, 0));
  // Removing unlinks the entry but does not free it, so the pointer is fetched first and freed
  // afterwards.
  osip_list_remove(&without_via->vias, 0);
  osip_via_free(via);
  EXPECT_EQ(cancel_of(without_via.get()), nullptr);
  EXPECT_EQ(last_result, SIPUA_SYNTAXERROR);

  // A new INVITE, so that the CSeq is the one thing missing and the Via is still there.
  message_ptr without_cseq = invite();
  ASSERT_NE(without_cseq, nullptr);
  osip_cseq_free(without_cseq->cseq);
  without_cseq->cseq = nullptr;
  EXPECT_EQ(cancel_of(without_cseq.get()), nullptr);
  // Any negative code is accepted here, unlike the two cases above, which name theirs.
  EXPECT_LT(last_result, 0);
}

}  // namespace
}  // namespace sipua
