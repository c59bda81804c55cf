// The SIP dialog module: dialogs as caller and callee, their updates and the matching of messages to them.
//
// Scenarios and the RFC 3261 clauses they check:
// - a provisional answer makes an early caller dialog whose route set is the Record-Route list reversed,
//   a 2xx a confirmed one (12.1.2); the remote target is the answer's Contact (12.1.2);
// - a callee dialog keeps the request's Record-Route order, takes the request's Contact as remote target and
//   the answer's tags (12.1.1);
// - a dialog made from the peer's in-dialog request (an early NOTIFY) is confirmed with the routes in order;
// - a peer that sends no tag gets made-up tags from one growing counter, which later tagged answers cannot
//   replace (12.1.2, 12.2.1.1 on the To tag of in-dialog requests);
// - caller-side updates replace the target, rebuild the route set only while early, confirm on 2xx (12.2.1.2,
//   13.2.2.4); callee-side updates take a new target only from a request with Contact (12.2.2);
// - matching a request by Call-ID, the peer's From tag and our To tag when it carries one (12.2.2); without tags by the
//   address headers; matching an answer by Call-ID and both tags (12.2.1.2);
// - missing messages, CSeq, From or tags fail and leave no dialog.
#include "dialog/dialog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "peers/sip_text.h"
#include "sipua/sipua.h"
#include "support/parsed_message.h"
#include "support/trace_capture.h"

namespace sipua {
namespace {

using sipua_test::parse_sip;
using sipua_test::parsed_message;
using sipua_test::TraceCapture;

using sipua_test::dialog_ptr;

// A From or To value, with the tag when one is given.
std::string tagged(const std::string& address, const std::string& tag) {
  // An empty tag gives the bare address, which is how the tests play a peer that sends no tag. The
  // tag goes after the closing angle bracket, so it is a parameter of the header and not of the
  // URI inside.
  return tag.empty() ? address : address + ";tag=" + tag;
}

// The defaults make a complete early answer, and a test names just the fields it changes.
// Designated initializers must follow the declaration order, so reordering these fields breaks the
// callers.
struct answer_parts {
  int status = 180;
  std::string to_tag = "bob-tag";
  // Listed from the top header line down. An empty list leaves the header out.
  std::vector<std::string> record_routes = {"<sip:p1.example.com;lr>", "<sip:p2.example.com;lr>"};
  std::string contact = "<sip:bob@192.0.2.7:5062>";
};

// An answer to alice's INVITE.
parsed_message answer(const answer_parts& parts) {
  std::string text = "SIP/2.0 " + std::to_string(parts.status) + " Whatever\r\n";
  text += "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK1\r\n";
  for (const std::string& route : parts.record_routes) text += "Record-Route: " + route + "\r\n";
  text += "From: <sip:alice@example.com>;tag=alice-tag\r\n";
  text += "To: " + tagged("<sip:bob@example.com>", parts.to_tag) + "\r\n";
  text += "Call-ID: call-1@example.com\r\nCSeq: 20 INVITE\r\n";
  // An empty contact drops the whole header line, so the parser sees a missing Contact and not a
  // malformed one.
  if (!parts.contact.empty()) text += "Contact: " + parts.contact + "\r\n";
  return parse_sip(text + "Content-Length: 0\r\n\r\n");
}

// The default has no To tag, as in a request that opens a dialog; tests of in-dialog requests set
// it. The Call-ID and the CSeq of 7 differ from the call-1 and 20 of answer(), so a value taken
// from the wrong side shows up in the checks.
struct request_parts {
  std::string method = "INVITE";
  std::string from_tag = "alice-tag";
  std::string to_tag;
  std::string call_id = "call-2@example.com";
  std::string contact = "<sip:alice@192.0.2.1:5070>";
  int cseq = 7;
};

// A request from alice to bob, with the two Record-Routes of the proxies on the way.
parsed_message request(const request_parts& parts) {
  std::string text = parts.method + " sip:bob@example.com SIP/2.0\r\n";
  text += "Via: SIP/2.0/UDP 192.0.2.1:5070;branch=z9hG4bK2\r\n";
  text += "Record-Route: <sip:p1.example.com;lr>\r\nRecord-Route: <sip:p2.example.com;lr>\r\n";
  text += "From: " + tagged("<sip:alice@example.com>", parts.from_tag) + "\r\n";
  text += "To: " + tagged("<sip:bob@example.com>", parts.to_tag) + "\r\n";
  text += "Call-ID: " + parts.call_id + "\r\nCSeq: " + std::to_string(parts.cseq) + " " + parts.method + "\r\n";
  if (!parts.contact.empty()) text += "Contact: " + parts.contact + "\r\n";
  return parse_sip(text + "Content-Length: 0\r\n\r\n");
}

// Bob's answer to a request, as the answer builder leaves it: Record-Routes copied, To tagged.
parsed_message own_answer(const request_parts& parts, int status, const std::string& own_tag = "bob-local") {
  // The reason phrase stays OK even for 180, so the number alone tells an early answer from a
  // final one.
  std::string text = "SIP/2.0 " + std::to_string(status) + " OK\r\n";
  text += "Via: SIP/2.0/UDP 192.0.2.1:5070;branch=z9hG4bK2\r\n";
  text += "Record-Route: <sip:p1.example.com;lr>\r\nRecord-Route: <sip:p2.example.com;lr>\r\n";
  // From, Call-ID and CSeq come from the same parts as the request, so the pair agrees as a real
  // exchange would. An untagged From stays untagged here too; only the To tag is bob's own.
  text += "From: " + tagged("<sip:alice@example.com>", parts.from_tag) + "\r\n";
  text += "To: " + tagged("<sip:bob@example.com>", own_tag) + "\r\n";
  text += "Call-ID: " + parts.call_id + "\r\nCSeq: " + std::to_string(parts.cseq) + " " + parts.method + "\r\n";
  text += "Contact: <sip:bob@192.0.2.9:5060>\r\n";
  return parse_sip(text + "Content-Length: 0\r\n\r\n");
}

// Gives the hosts in list order, which is what the route order checks compare; an empty route set
// gives an empty vector. The loop only reads, so dropping const leaves the dialog unchanged.
// Entries must have a parsed URL with a host, since neither pointer is checked.
std::vector<std::string> route_hosts(const osip_dialog* dialog) {
  std::vector<std::string> hosts;
  auto* routes = const_cast<osip_list_t*>(&dialog->route_set);
  for (int position = 0; !osip_list_eol(routes, position); ++position)
    hosts.push_back(static_cast<osip_record_route_t*>(osip_list_get(routes, position))->url->host);
  return hosts;
}

// A dialog without a target gives an empty string, so a comparison with an expected address fails
// cleanly instead of following a null pointer.
std::string target_host(const osip_dialog* dialog) {
  return dialog->remote_target != nullptr ? dialog->remote_target->url->host : "";
}

class DialogModule : public ::testing::Test {
 protected:
  // libosip2 needs its parser set up before the first message is parsed; once for the whole suite
  // is enough.
  static void SetUpTestSuite() { parser_init(); }

  // The parsed answer is destroyed when this returns while the dialog lives on, so the tests also
  // depend on the dialog holding its own copies of tags, addresses and routes. The check is EXPECT
  // because ASSERT cannot be used in a function that returns a value; callers therefore test the
  // result for null before using it.
  dialog_ptr caller_dialog(const answer_parts& parts) {
    parsed_message message = answer(parts);
    osip_dialog* dialog = nullptr;
    EXPECT_EQ(osip_dialog_init_as_uac(&dialog, message.get()), 0);
    return dialog_ptr(dialog);
  }

  // Request and answer are built from the same parts, and both are gone once the dialog is
  // returned. The status decides the state: 200 gives a confirmed dialog, 180 an early one.
  dialog_ptr callee_dialog(const request_parts& parts, int status = 200) {
    parsed_message received = request(parts);
    parsed_message sent = own_answer(parts, status);
    osip_dialog* dialog = nullptr;
    EXPECT_EQ(osip_dialog_init_as_uas(&dialog, received.get(), sent.get()), 0);
    return dialog_ptr(dialog);
  }

  // GoogleTest builds a new fixture object for each test, so the counts of one test do not include
  // traces of another. The expected texts must match to the letter, line end included.
  TraceCapture trace;
};

TEST_F(DialogModule, ProvisionalAnswerMakesEarlyCallerDialogWithRouteSetReversed) {
  dialog_ptr dialog = caller_dialog({});
  ASSERT_NE(dialog, nullptr);
  EXPECT_STREQ(dialog->call_id, "call-1@example.com");
  EXPECT_STREQ(dialog->local_tag, "alice-tag");
  EXPECT_STREQ(dialog->remote_tag, "bob-tag");
  // The answer lists p1 above p2, and p1 is the proxy nearest to bob's end of the list as the
  // caller sees it, so requests from alice must pass p2 first.
  EXPECT_EQ(route_hosts(dialog.get()), (std::vector<std::string>{"p2.example.com", "p1.example.com"}));
  EXPECT_EQ(dialog->type, DIALOG_CALLER);
  EXPECT_EQ(dialog->state, DIALOG_EARLY);
  EXPECT_EQ(dialog->local_cseq, 20);
  // No request of the peer has been seen yet, so there is no number to hold; -1 marks that, while
  // the local number is the 20 of the INVITE.
  EXPECT_EQ(dialog->remote_cseq, -1);
  EXPECT_STREQ(dialog->local_uri->url->username, "alice");
  EXPECT_STREQ(dialog->remote_uri->url->username, "bob");
  EXPECT_EQ(target_host(dialog.get()), "192.0.2.7");
  EXPECT_EQ(dialog->secure, -1);
  EXPECT_EQ(dialog->owner, nullptr);
}

TEST_F(DialogModule, TwoHundredMakesConfirmedCallerDialog) {
  // Apart from the status this is the same answer as in the early case, so the state can only come
  // from the status.
  dialog_ptr dialog = caller_dialog({.status = 200});
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->state, DIALOG_CONFIRMED);
}

TEST_F(DialogModule, PeersWithoutTagGetMadeUpTagsThatLaterTagsCannotReplace) {
  // The counter is global and other tests may have moved it, so its value is read first instead of
  // assumed. If it stands at 5, the caller dialog gets the tag 5, the callee dialog 6, and the
  // counter ends at 7. The two dialogs must be made in this order.
  const int first = gUniqueTag;
  dialog_ptr ringing = caller_dialog({.to_tag = ""});
  dialog_ptr callee = callee_dialog({.from_tag = ""});
  ASSERT_NE(ringing, nullptr);
  ASSERT_NE(callee, nullptr);
  EXPECT_EQ(ringing->remote_tag, std::to_string(first));
  EXPECT_EQ(callee->remote_tag, std::to_string(first + 1));
  EXPECT_EQ(gUniqueTag, first + 2);

  parsed_message tagged_answer = answer({.status = 200, .to_tag = "real-tag"});
  // A made-up tag counts as a tag that is set, so even a 200 carrying a real one is refused and
  // the dialog keeps what it had.
  EXPECT_EQ(osip_dialog_update_tag_as_uac(ringing.get(), tagged_answer.get()), SIPUA_WRONG_STATE);
  EXPECT_EQ(trace.count("This dialog already have a remote tag: it can't be changed!\n"), 1);
  EXPECT_EQ(ringing->remote_tag, std::to_string(first));
}

TEST_F(DialogModule, TagUpdateTakesThePeersTagOnlyWhenNoneIsSet) {
  dialog_ptr dialog = caller_dialog({});
  ASSERT_NE(dialog, nullptr);
  // Creating a dialog from an untagged answer would fill in a made-up tag, so the tagless state
  // has to be made by hand. The pointer must be cleared after the free, or the dialog would later
  // read and free released memory.
  osip_free(dialog->remote_tag);
  dialog->remote_tag = nullptr;

  parsed_message untagged = answer({.to_tag = ""});
  // Unlike creation, the update makes up no tag: it fails and leaves the field null, so the tagged
  // answer below can still supply one.
  EXPECT_NE(osip_dialog_update_tag_as_uac(dialog.get(), untagged.get()), 0);
  EXPECT_EQ(trace.count("Remote UA is not compliant: missing a tag in response!\n"), 1);
  EXPECT_EQ(dialog->remote_tag, nullptr);

  parsed_message tagged_answer = answer({.to_tag = "late-tag"});
  EXPECT_EQ(osip_dialog_update_tag_as_uac(dialog.get(), tagged_answer.get()), 0);
  EXPECT_STREQ(dialog->remote_tag, "late-tag");
}

TEST_F(DialogModule, CallerUpdateRebuildsRoutesOnlyWhileEarlyAndConfirmsOnTwoHundred) {
  dialog_ptr dialog = caller_dialog({});
  ASSERT_NE(dialog, nullptr);

  // The dialog is still early when this 200 arrives, so the routes are rebuilt, reversed to p4,
  // p3, although the same answer also confirms the dialog. Confirming before rebuilding would lose
  // the new routes.
  parsed_message ok = answer({.status = 200,
                              .record_routes = {"<sip:p3.example.com;lr>", "<sip:p4.example.com;lr>"},
                              .contact = "<sip:bob@192.0.2.8>"});
  EXPECT_EQ(osip_dialog_update_route_set_as_uac(dialog.get(), ok.get()), 0);
  EXPECT_EQ(route_hosts(dialog.get()), (std::vector<std::string>{"p4.example.com", "p3.example.com"}));
  EXPECT_EQ(target_host(dialog.get()), "192.0.2.8");
  EXPECT_EQ(dialog->state, DIALOG_CONFIRMED);

  // The dialog is confirmed now, so p5 is ignored. The missing Contact is traced but is no error:
  // the call returns 0 and the target stays 192.0.2.8.
  parsed_message later = answer({.status = 200, .record_routes = {"<sip:p5.example.com;lr>"}, .contact = ""});
  EXPECT_EQ(osip_dialog_update_route_set_as_uac(dialog.get(), later.get()), 0);
  EXPECT_EQ(route_hosts(dialog.get()), (std::vector<std::string>{"p4.example.com", "p3.example.com"}));
  EXPECT_EQ(target_host(dialog.get()), "192.0.2.8");
  EXPECT_EQ(trace.count("missing a contact in response!\n"), 1);
}

TEST_F(DialogModule, CalleeDialogKeepsRouteOrderAndTakesTheRequestsContact) {
  dialog_ptr dialog = callee_dialog({});
  ASSERT_NE(dialog, nullptr);
  EXPECT_STREQ(dialog->call_id, "call-2@example.com");
  EXPECT_STREQ(dialog->local_tag, "bob-local");
  EXPECT_STREQ(dialog->remote_tag, "alice-tag");
  EXPECT_EQ(route_hosts(dialog.get()), (std::vector<std::string>{"p1.example.com", "p2.example.com"}));
  EXPECT_EQ(target_host(dialog.get()), "192.0.2.1");
  EXPECT_EQ(dialog->type, DIALOG_CALLEE);
  EXPECT_EQ(dialog->state, DIALOG_CONFIRMED);
  EXPECT_EQ(dialog->remote_cseq, 7);
  EXPECT_STREQ(dialog->local_uri->url->username, "bob");
  EXPECT_STREQ(dialog->remote_uri->url->username, "alice");

  // The same request answered with 180 instead of 200 leaves the dialog early.
  dialog_ptr early = callee_dialog({}, 180);
  ASSERT_NE(early, nullptr);
  EXPECT_EQ(early->state, DIALOG_EARLY);
}

TEST_F(DialogModule, CalleeUpdateTakesANewTargetOnlyFromARequestWithContact) {
  dialog_ptr dialog = callee_dialog({});
  ASSERT_NE(dialog, nullptr);

  // A request without Contact still succeeds; it leaves a trace and the old target.
  parsed_message without_contact = request({.to_tag = "bob-local", .contact = "", .cseq = 8});
  EXPECT_EQ(osip_dialog_update_route_set_as_uas(dialog.get(), without_contact.get()), 0);
  EXPECT_EQ(target_host(dialog.get()), "192.0.2.1");
  EXPECT_EQ(trace.count("missing a contact in invite!\n"), 1);

  parsed_message moved = request({.to_tag = "bob-local", .contact = "<sip:alice@192.0.2.44>", .cseq = 9});
  EXPECT_EQ(osip_dialog_update_route_set_as_uas(dialog.get(), moved.get()), 0);
  EXPECT_EQ(target_host(dialog.get()), "192.0.2.44");

  // The peer's number is taken by a call of its own, here the 9 of the request that moved the
  // target.
  EXPECT_EQ(osip_dialog_update_osip_cseq_as_uas(dialog.get(), moved.get()), 0);
  EXPECT_EQ(dialog->remote_cseq, 9);
  // The header is freed and its pointer cleared, because the message frees its remaining parts
  // itself at the end. The refused update must leave the 9 in place.
  osip_cseq_free(moved->cseq);
  moved->cseq = nullptr;
  EXPECT_EQ(osip_dialog_update_osip_cseq_as_uas(dialog.get(), moved.get()), SIPUA_BADPARAMETER);
  EXPECT_EQ(dialog->remote_cseq, 9);
}

TEST_F(DialogModule, PeersInDialogRequestMakesConfirmedCallerDialogWithRoutesInOrder) {
  // The peer wrote this request, so From is the remote side and To is ours, the reverse of an
  // answer to our own request. Hence bob-subscriber becomes the local tag and alice-tag the remote
  // one.
  parsed_message notify = request({.method = "NOTIFY", .to_tag = "bob-subscriber", .cseq = 3});
  osip_dialog* raw = nullptr;
  // The -1 passed last is also the value local_cseq must hold afterwards; the remote number is the
  // 3 of the NOTIFY.
  ASSERT_EQ(osip_dialog_init_as_uac_with_remote_request(&raw, notify.get(), -1), 0);
  // From here the smart pointer owns the dialog, so raw must not be freed as well.
  dialog_ptr dialog(raw);
  EXPECT_STREQ(dialog->local_tag, "bob-subscriber");
  EXPECT_STREQ(dialog->remote_tag, "alice-tag");
  EXPECT_EQ(route_hosts(dialog.get()), (std::vector<std::string>{"p1.example.com", "p2.example.com"}));
  EXPECT_EQ(target_host(dialog.get()), "192.0.2.1");
  EXPECT_EQ(dialog->type, DIALOG_CALLER);
  EXPECT_EQ(dialog->state, DIALOG_CONFIRMED);
  EXPECT_EQ(dialog->local_cseq, -1);
  EXPECT_EQ(dialog->remote_cseq, 3);
}

TEST_F(DialogModule, MissingPartsFailAndLeaveNoDialog) {
  // The pointer starts out non-null to show that a refused call clears it even when there is no
  // message to read. The object is on the stack, so it may be overwritten in the pointer but never
  // freed.
  osip_dialog stale{};
  osip_dialog* dialog = &stale;  // must be cleared
  EXPECT_EQ(osip_dialog_init_as_uac(&dialog, nullptr), SIPUA_BADPARAMETER);
  EXPECT_EQ(dialog, nullptr);

  parsed_message without_cseq = answer({});
  osip_cseq_free(without_cseq->cseq);
  without_cseq->cseq = nullptr;
  EXPECT_EQ(osip_dialog_init_as_uac(&dialog, without_cseq.get()), SIPUA_SYNTAXERROR);

  parsed_message without_from = answer({});
  osip_from_free(without_from->from);
  without_from->from = nullptr;
  EXPECT_EQ(osip_dialog_init_as_uac(&dialog, without_from.get()), SIPUA_SYNTAXERROR);

  // Our own tag (the To of the peer's request) is missing: the partial dialog is freed.
  parsed_message untagged = request({.method = "NOTIFY", .to_tag = ""});
  EXPECT_LT(osip_dialog_init_as_uac_with_remote_request(&dialog, untagged.get(), -1), 0);
  EXPECT_EQ(dialog, nullptr);
  // The count covers the whole test so far, so the earlier failures must not have printed this
  // text.
  EXPECT_EQ(trace.count("Could not establish dialog!\n"), 1);

  request_parts invite;
  parsed_message received = request(invite);
  parsed_message sent = own_answer(invite, 200);
  // Only the answer loses its CSeq while the request keeps one, which shows that the callee side
  // needs it in the answer.
  osip_cseq_free(sent->cseq);
  sent->cseq = nullptr;
  EXPECT_EQ(osip_dialog_init_as_uas(&dialog, received.get(), sent.get()), SIPUA_SYNTAXERROR);
  EXPECT_EQ(dialog, nullptr);
  // Freeing a null dialog must be harmless, as cleanup code may hold one after a failed creation.
  osip_dialog_free(nullptr);
}

TEST_F(DialogModule, AnswerWithoutContactMakesDialogWithoutTarget) {
  // The helper expects a result of 0, so a missing Contact is traced and tolerated, unlike a
  // missing CSeq or From.
  dialog_ptr dialog = caller_dialog({.contact = ""});
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->remote_target, nullptr);
  EXPECT_EQ(trace.count("Remote UA is not compliant: missing a contact in remote message!\n"), 1);
}

// Every CSeq comparison of the stack (dialogs, ACK lookup, out-of-order NOTIFYs) reads the number here.
TEST_F(DialogModule, CseqNumbersUpToTheLargestAreReadAndAMissingOneIsZero) {
  // The header text is a whole line or empty; the empty one leaves the message without a CSeq, so
  // cseq_number gets a null pointer and must give 0. The value 2147483647 is the largest a 32-bit
  // int holds.
  struct cseq_case {
    const char* header;
    int expected;
  };
  const cseq_case cases[] = {{"CSeq: 20 INVITE\r\n", 20}, {"CSeq: 2147483647 ACK\r\n", 2147483647}, {"", 0}};
  for (const cseq_case& each : cases) {
    parsed_message message = parse_sip(std::string("OPTIONS sip:bob@example.com SIP/2.0\r\n") + each.header +
                                       "Call-ID: cseq@example.com\r\nContent-Length: 0\r\n\r\n");
    ASSERT_NE(message, nullptr) << each.header;
    EXPECT_EQ(cseq_number(message->cseq), each.expected) << each.header;
  }
}

struct uas_match_case {
  const char* name;
  std::string from_tag;
  std::string to_tag;
  std::string call_id;
  int expected;
};

// The dialog holds bob-local as local and alice-tag as remote tag, and one dialog serves all rows,
// so matching must not alter it. A request without To tag still matches on Call-ID and From tag,
// while one without From tag is an error and not a plain mismatch. The row with example.org shows
// that the part of the Call-ID after the at sign counts too.
TEST_F(DialogModule, RequestsMatchByCallIdAndBothTags) {
  dialog_ptr dialog = callee_dialog({});
  ASSERT_NE(dialog, nullptr);
  const std::string call_id = "call-2@example.com";
  const uas_match_case cases[] = {
      {.name = "both tags", .from_tag = "alice-tag", .to_tag = "bob-local", .call_id = call_id, .expected = 0},
      {.name = "To tag differs",
       .from_tag = "alice-tag",
       .to_tag = "someone-else",
       .call_id = call_id,
       .expected = SIPUA_UNDEFINED_ERROR},
      {.name = "no To tag", .from_tag = "alice-tag", .to_tag = "", .call_id = call_id, .expected = 0},
      {.name = "From tag differs",
       .from_tag = "mallory-tag",
       .to_tag = "bob-local",
       .call_id = call_id,
       .expected = SIPUA_UNDEFINED_ERROR},
      {.name = "Call-ID differs",
       .from_tag = "alice-tag",
       .to_tag = "bob-local",
       .call_id = "call-3@example.com",
       .expected = SIPUA_UNDEFINED_ERROR},
      {.name = "Call-ID host differs",
       .from_tag = "alice-tag",
       .to_tag = "bob-local",
       .call_id = "call-2@example.org",
       .expected = SIPUA_UNDEFINED_ERROR},
      {.name = "no From tag", .from_tag = "", .to_tag = "bob-local", .call_id = call_id, .expected = SIPUA_SYNTAXERROR},
  };
  for (const uas_match_case& match : cases) {
    parsed_message bye =
        request({.method = "BYE", .from_tag = match.from_tag, .to_tag = match.to_tag, .call_id = match.call_id});
    ASSERT_NE(bye, nullptr) << match.name;
    EXPECT_EQ(osip_dialog_match_as_uas(dialog.get(), bye.get()), match.expected) << match.name;
  }

  parsed_message without_call_id = request({.method = "BYE", .to_tag = "bob-local"});
  osip_call_id_free(without_call_id->call_id);
  without_call_id->call_id = nullptr;
  EXPECT_EQ(osip_dialog_match_as_uas(dialog.get(), without_call_id.get()), SIPUA_BADPARAMETER);
}

TEST_F(DialogModule, RequestsOfADialogWithoutRemoteTagMatchByAddressHeaders) {
  // An untagged request alone would leave a made-up remote tag in the dialog, so that tag is
  // removed to reach the comparison of address headers.
  dialog_ptr dialog = callee_dialog({.from_tag = ""});
  ASSERT_NE(dialog, nullptr);
  osip_free(dialog->remote_tag);
  dialog->remote_tag = nullptr;

  parsed_message same = request({.method = "BYE", .from_tag = "", .to_tag = "bob-local"});
  EXPECT_EQ(osip_dialog_match_as_uas(dialog.get(), same.get()), 0);

  parsed_message stranger = request({.method = "BYE", .from_tag = "", .to_tag = "bob-local"});
  // Only the user name changes and the host stays, so the mismatch comes from the address. The new
  // name is allocated with osip_strdup because the message will release it with libosip2's own
  // free.
  osip_free(stranger->from->url->username);
  stranger->from->url->username = osip_strdup("mallory");
  EXPECT_EQ(osip_dialog_match_as_uas(dialog.get(), stranger.get()), SIPUA_UNDEFINED_ERROR);

  parsed_message with_tag = request({.method = "BYE", .from_tag = "late-tag", .to_tag = "bob-local"});
  // Only the trace is checked here, not the result. The count of 1 also means that the two
  // untagged requests before it did not print this text.
  osip_dialog_match_as_uas(dialog.get(), with_tag.get());
  EXPECT_EQ(trace.count("Remote UA is not compliant: missing a tag in To feilds!\n"), 1);

  // Without a local tag the dialog cannot be matched at all: the very request that matched above
  // now gives an error.
  osip_free(dialog->local_tag);
  dialog->local_tag = nullptr;
  EXPECT_EQ(osip_dialog_match_as_uas(dialog.get(), same.get()), SIPUA_SYNTAXERROR);
}

// The expected values keep two failures apart: a tag that differs is a mismatch, a peer's tag that
// is absent is a syntax error.
struct uac_match_case {
  const char* name;
  std::string to_tag;
  bool own_tag_replaced;
  int expected;
};

TEST_F(DialogModule, AnswersMatchByCallIdAndBothTags) {
  dialog_ptr dialog = caller_dialog({});
  ASSERT_NE(dialog, nullptr);
  const uac_match_case cases[] = {
      {.name = "both tags", .to_tag = "bob-tag", .own_tag_replaced = false, .expected = 0},
      {.name = "peer's tag differs",
       .to_tag = "other-tag",
       .own_tag_replaced = false,
       .expected = SIPUA_UNDEFINED_ERROR},
      {.name = "peer's tag missing", .to_tag = "", .own_tag_replaced = false, .expected = SIPUA_SYNTAXERROR},
      {.name = "own tag differs", .to_tag = "bob-tag", .own_tag_replaced = true, .expected = SIPUA_UNDEFINED_ERROR},
  };
  for (const uac_match_case& match : cases) {
    parsed_message message = answer({.status = 200, .to_tag = match.to_tag});
    // In an answer our own tag stands in From, which answer() always writes as alice-tag, so the
    // parsed parameter is changed in place. The old value is freed first and the new one allocated
    // the way libosip2 will free it.
    if (match.own_tag_replaced) {
      osip_generic_param_t* tag = find_param(&message->from->gen_params, "tag");
      osip_free(tag->gvalue);
      tag->gvalue = osip_strdup("not-alice");
    }
    EXPECT_EQ(osip_dialog_match_as_uac(dialog.get(), message.get()), match.expected) << match.name;
  }
  // One trace per call, whether it matched or not, so the four rows give 4; adding a row means
  // raising this number.
  EXPECT_EQ(trace.count("Using this method is discouraged. See source code explanations!\n"), 4);
}

}  // namespace
}  // namespace sipua
