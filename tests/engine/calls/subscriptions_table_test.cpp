// The outgoing-subscription table, driven by hand-made stack events around parsed messages.
//
// Scenarios:
// - NOTIFY bodies read into the online status: PIDF (RFC 3863) open, activities inside and after the status,
//   closed, capitals; entities and tuple ids that hold state words; XPIDF; unknown types, no body; pending and
//   terminated states (RFC 6665 4.1.3) decide without the body;
// - slots: a provisional answer before the dialog exists makes none; proceeding resets the online status, answered
//   keeps it; a challenge (401, 407) leaves the slot, a 404 frees it; the 101st subscription gets none; positions
//   count slots in use; a refresh answer stores the To tag; long texts are cut; a NOTIFY before the answer takes a
//   slot with the contact from its From;
// - the host match that picks an account's contacts.
#include <gtest/gtest.h>

#include <string>

#include "engine/calls/presence.h"
#include "presence/contact_host.h"
#include "support/presence_events.h"

namespace engine {
namespace {

using presence_test::HandEvent;

// The table is shared by all tests, so it is cleared both before and after each one. That lets
// nearly every test reuse sid 1 and did 1 without meeting a slot left behind by another.
class SubscriptionsTable : public ::testing::Test {
 protected:
  void SetUp() override { presence_test::clear_presence_tables(); }
  void TearDown() override { presence_test::clear_presence_tables(); }

  // Puts a 200 answer into the table: a new sid and did take a slot, while a repeated pair updates
  // the slot it already has. The assertion is fatal only inside this helper, so after a failure
  // the calling test still runs on and may read a slot that isn't there.
  static void answer(int sid, int did, const std::string& user = "bob", const std::string& host = "example.com") {
    HandEvent event(sipua::SIPUA_SUBSCRIPTION_ANSWERED, sid, did);
    event.with_subscribe(user, host).with_response(200, "OK").with_state(sipua::SIPUA_SS_UNKNOWN);
    ASSERT_EQ(jsubscription_answered(event.get()), 0);
  }

  // Feeds one NOTIFY for sid 1, did 1 and reads back the status the table worked out from it. The
  // lookup result is dereferenced without a check, so the slot must exist after the call, even for
  // a terminated state.
  static int online_after_notify(int ss_status, const std::string& type, const std::string& body) {
    HandEvent notify(sipua::SIPUA_SUBSCRIPTION_NOTIFY, 1, 1);
    notify.with_notify(type, body).with_state(ss_status);
    EXPECT_EQ(jsubscription_notify(notify.get()), 1);
    return jsubscription_match_subscription(1)->online_status;
  }
};

const std::string kPidf = "application/pidf+xml";
const std::string kXpidf = "application/xpidf+xml";

// The entity is written twice, as the attribute and as the contact, so any state word in it lies
// both before and after the status element. Text in status_inside is a sibling of the basic
// element; text in after_status still belongs to the tuple but lies outside the status.
std::string pidf(const std::string& entity, const std::string& tuple, const std::string& status_inside,
                 const std::string& after_status = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" "
         "xmlns:es=\"urn:ietf:params:xml:ns:pidf:status:rpid-status\" entity=\"" +
         entity + "\">\n<tuple id=\"" + tuple + "\">\n<status>\n" + status_inside + "</status>\n" + after_status +
         "<contact>" + entity + "</contact>\n</tuple>\n</presence>\n";
}

// The address always carries a status element with the value "open", ahead of the substatus. A
// document with an empty substatus therefore still holds that word, and the table must not take it
// for online.
std::string xpidf(const std::string& uri, const std::string& substatus) {
  return "<?xml version=\"1.0\"?>\n<presence>\n<presentity uri=\"" + uri +
         ";method=SUBSCRIBE\"/>\n<atom id=\"1000\">\n<address uri=\"" + uri +
         ";user=ip\" priority=\"0.8\">\n<status status=\"open\"/>\n" + substatus + "</address>\n</atom>\n</presence>\n";
}

TEST_F(SubscriptionsTable, NotifyBodiesGiveTheContactsPresenceState) {
  const std::string bob = "sip:bob@example.com";
  struct body_case {
    const char* name;
    // Plain numbers are used for the subscription state: 1 is pending, 2 is active and 3 is
    // terminated. Only state 2 lets the body decide.
    int ss_status;
    std::string type;
    std::string body;
    // The letter case of a state word matters only at its start: "oPEN" gives online, but "OPEN"
    // gives unknown. Where two words compete in XPIDF, "online" before "busy" gives online, while
    // "Away" with its capital before "busy" gives busy.
    int expected;
  } cases[] = {
      {"open without activity", 2, kPidf, pidf(bob, "t1", "<basic>open</basic>\n"), PRESENCE_ONLINE},
      {"busy inside status", 2, kPidf, pidf(bob, "t1", "<basic>open</basic>\n<es:activity>busy</es:activity>\n"),
       PRESENCE_BUSY},
      {"activity after status", 2, kPidf, pidf(bob, "t1", "<basic>open</basic>\n", "<es:activity>busy</es:activity>\n"),
       PRESENCE_ONLINE},
      {"each activity: away", 2, kPidf, pidf(bob, "t1", "<basic>open</basic><es:activity>away</es:activity>"),
       PRESENCE_AWAY},
      {"meal", 2, kPidf, pidf(bob, "t1", "<basic>open</basic><es:activity>meal</es:activity>"), PRESENCE_OUT_TO_LUNCH},
      {"in-transit", 2, kPidf, pidf(bob, "t1", "<basic>open</basic><es:activity>in-transit</es:activity>"),
       PRESENCE_BE_RIGHT_BACK},
      {"on-the-phone", 2, kPidf, pidf(bob, "t1", "<basic>open</basic><es:activity>on-the-phone</es:activity>"),
       PRESENCE_ON_THE_PHONE},
      {"closed", 2, kPidf, pidf(bob, "t1", "<basic>closed</basic>\n"), PRESENCE_CLOSED},
      {"open in capitals", 2, kPidf, pidf(bob, "t1", "<basic>OPEN</basic>\n"), PRESENCE_UNKNOWN},
      {"capitals after the first letter", 2, kPidf, pidf(bob, "t1", "<basic>oPEN</basic>\n"), PRESENCE_ONLINE},
      {"entity with open in it", 2, kPidf, pidf("pres:bob@opensips.org", "t1", "<basic>closed</basic>\n"),
       PRESENCE_CLOSED},
      {"tuple id open-1", 2, kPidf, pidf(bob, "open-1", "<basic>closed</basic>\n"), PRESENCE_CLOSED},
      {"type in capitals", 2, "Application/PIDF+XML", pidf(bob, "t1", "<basic>open</basic>\n"), PRESENCE_ONLINE},
      {"xpidf Away then busy", 2, kXpidf, xpidf(bob, "<msnsubstatus substatus=\"Away\"/><note>busy</note>\n"),
       PRESENCE_BUSY},
      {"xpidf online before busy", 2, kXpidf, xpidf(bob, "<msnsubstatus substatus=\"online\"/><note>busy</note>"),
       PRESENCE_ONLINE},
      {"xpidf t-online entity, away", 2, kXpidf, xpidf("sip:bob@t-online.de", "<msnsubstatus substatus=\"away\"/>\n"),
       PRESENCE_AWAY},
      {"xpidf without state words", 2, kXpidf, xpidf(bob, ""), PRESENCE_UNKNOWN},
      {"unknown type", 2, "text/plain", "open", PRESENCE_UNKNOWN},
      {"no content type", 2, "", "<basic>open</basic>", PRESENCE_UNKNOWN},
      {"no body", 2, kPidf, "", PRESENCE_UNKNOWN},
      {"pending ignores the body", 1, kPidf, pidf(bob, "t1", "<basic>closed</basic>\n"), PRESENCE_PENDING},
      {"terminated ignores the body", 3, kPidf, pidf(bob, "t1", "<basic>open</basic>\n"), PRESENCE_UNKNOWN},
  };
  // One slot serves all the cases in turn, so each NOTIFY must overwrite what the previous one
  // left. "OPEN" runs right after "closed", for example, and has to bring the status back to
  // unknown instead of leaving it closed.
  answer(1, 1);
  for (const body_case& c : cases) EXPECT_EQ(online_after_notify(c.ss_status, c.type, c.body), c.expected) << c.name;
}

TEST_F(SubscriptionsTable, NotifyUpdatesTheSlotStateAndText) {
  answer(1, 1);
  HandEvent notify(sipua::SIPUA_SUBSCRIPTION_NOTIFY, 1, 1);
  notify.with_notify(kPidf, pidf("sip:bob@example.com", "t", "<basic>open</basic>")).with_state(2, 0);
  notify.with_textinfo("NOTIFY arrived");
  ASSERT_EQ(jsubscription_notify(notify.get()), 1);
  jsubscription slot = *jsubscription_match_subscription(1);
  EXPECT_EQ(slot.state, sipua::SIPUA_SUBSCRIPTION_NOTIFY);
  EXPECT_EQ(slot.ss_status, sipua::SIPUA_SS_ACTIVE);
  EXPECT_STREQ(slot.textinfo, "NOTIFY arrived");
  // The address is still the one from the answer, without a tag. The NOTIFY's own From carries a
  // tag, but it is used only when the NOTIFY itself takes the slot.
  EXPECT_STREQ(slot.remote_uri, "<sip:bob@example.com>");
}

TEST_F(SubscriptionsTable, ProvisionalAnswerBeforeTheDialogMakesNoSlot) {
  // A did of 0 means that no dialog exists yet. The sid alone is not enough to take a slot, so the
  // handler returns -1 and the count stays at 0.
  HandEvent early(sipua::SIPUA_SUBSCRIPTION_PROCEEDING, 5, 0);
  early.with_subscribe("bob", "example.com").with_response(100, "Trying");
  EXPECT_EQ(jsubscription_proceeding(early.get()), -1);
  EXPECT_EQ(jsubscription_get_number_of_pending_subscriptions(), 0);
}

TEST_F(SubscriptionsTable, ProceedingResetsTheOnlineStatusAndAnsweredKeepsIt) {
  answer(1, 1);
  // Called for its effect only: it leaves the slot at closed, a value that differs from the
  // unknown a reset would give.
  online_after_notify(2, kPidf, pidf("sip:bob@example.com", "t", "<basic>closed</basic>"));

  // The second answer has to be checked before the provisional one, because the 180 below wipes
  // the status that this step expects to find kept.
  answer(1, 1);
  EXPECT_EQ(jsubscription_match_subscription(1)->online_status, PRESENCE_CLOSED);

  HandEvent proceeding(sipua::SIPUA_SUBSCRIPTION_PROCEEDING, 1, 1);
  proceeding.with_subscribe("bob", "example.com").with_response(180, "Ringing");
  ASSERT_EQ(jsubscription_proceeding(proceeding.get()), 0);
  jsubscription slot = *jsubscription_match_subscription(1);
  EXPECT_EQ(slot.online_status, PRESENCE_UNKNOWN);
  EXPECT_EQ(slot.state, sipua::SIPUA_SUBSCRIPTION_PROCEEDING);
  EXPECT_EQ(slot.status_code, 180);
  // All four events carried the same sid and did, so they share one slot.
  EXPECT_EQ(jsubscription_get_number_of_pending_subscriptions(), 1);
}

TEST_F(SubscriptionsTable, ChallengesKeepTheSlotAndFailuresFreeIt) {
  struct failure_case {
    int status;
    const char* reason;
    // The handler is called directly through this pointer, so one event type can serve every row
    // while the status code and the handler vary.
    int (*operation)(const sipua::sipua_event*);
    bool slot_kept;
  } cases[] = {
      {401, "Unauthorized", jsubscription_requestfailure, true},
      {407, "Proxy Authentication Required", jsubscription_requestfailure, true},
      {404, "Not Found", jsubscription_requestfailure, false},
      {302, "Moved Temporarily", jsubscription_redirected, false},
      {503, "Service Unavailable", jsubscription_serverfailure, false},
      {603, "Decline", jsubscription_globalfailure, false},
  };
  for (const failure_case& c : cases) {
    // Each row needs a fresh slot, since the row before may have freed it or left it in place.
    presence_test::clear_presence_tables();
    answer(1, 1);
    jsubscription before = *jsubscription_match_subscription(1);
    HandEvent failure(sipua::SIPUA_SUBSCRIPTION_REQUESTFAILURE, 1, 1);
    failure.with_subscribe("bob", "example.com").with_response(c.status, c.reason);
    EXPECT_EQ(c.operation(failure.get()), 0) << c.status;
    std::optional<jsubscription> after = jsubscription_match_subscription(1);
    // This has to be fatal: the next line reads the slot, which would be undefined if a challenge
    // had freed it. The status code must still be the 200 of the answer, not the 401 or 407.
    ASSERT_EQ(after.has_value(), c.slot_kept) << c.status;
    if (c.slot_kept) EXPECT_EQ(after->status_code, before.status_code) << c.status;
  }
  // No slot has these ids. The handlers return 0 when they found the slot, whether they kept or
  // freed it, and -1 when there was none to act on.
  HandEvent unknown(sipua::SIPUA_SUBSCRIPTION_REQUESTFAILURE, 77, 77);
  unknown.with_response(404, "Not Found");
  EXPECT_EQ(jsubscription_requestfailure(unknown.get()), -1);
}

TEST_F(SubscriptionsTable, HundredSlotsAndNoMore) {
  // The did is the sid plus 1000, so sids 1 to 100 go with dids 1001 to 1100 and a lookup that
  // mixes up the two ids finds nothing.
  for (int id = 1; id <= kPresenceSlots; ++id) answer(id, id + 1000);
  // The literals 101 and 1101 are the next pair only while kPresenceSlots is 100. With a larger
  // table this pair would already be in use and the answer would be accepted as a refresh.
  HandEvent extra(sipua::SIPUA_SUBSCRIPTION_ANSWERED, 101, 1101);
  extra.with_subscribe("carol", "example.com").with_response(200, "OK");
  EXPECT_EQ(jsubscription_answered(extra.get()), -1);
  EXPECT_FALSE(jsubscription_match_subscription(101).has_value());

  // A NOTIFY can take a slot on its own, so the full table has to turn it away separately from the
  // answer.
  HandEvent notify(sipua::SIPUA_SUBSCRIPTION_NOTIFY, 101, 1101);
  notify.with_notify(kPidf, "<basic>open</basic>").with_state(2);
  EXPECT_EQ(jsubscription_notify(notify.get()), -1);
  EXPECT_EQ(jsubscription_get_number_of_pending_subscriptions(), kPresenceSlots);
}

TEST_F(SubscriptionsTable, PositionsCountOnlySlotsInUse) {
  answer(1, 1, "ann");
  answer(2, 2, "bob");
  answer(3, 3, "cy");
  // This is a copy, not a pointer into the table, so the removal has to find the real slot from
  // the ids in it.
  jsubscription second = *jsubscription_match_subscription(2);
  EXPECT_EQ(jsubscription_remove(&second), 0);
  EXPECT_EQ(jsubscription_find_subscription(0)->sid, 1);
  // With sid 2 gone, position 0 is sid 1 and position 1 is sid 3, because the freed slot between
  // them is skipped. Position 2 is then past the end and, like a negative position, gives nothing.
  EXPECT_EQ(jsubscription_find_subscription(1)->sid, 3);
  EXPECT_FALSE(jsubscription_find_subscription(2).has_value());
  EXPECT_FALSE(jsubscription_find_subscription(-1).has_value());
  EXPECT_EQ(jsubscription_remove(nullptr), -1);
}

TEST_F(SubscriptionsTable, RefreshAnswerStoresTheToTag) {
  answer(1, 1);
  EXPECT_STREQ(jsubscription_match_subscription(1)->remote_uri, "<sip:bob@example.com>");
  // Same sid and did as the first answer, so the slot is updated in place and its address is
  // replaced by the one with the tag.
  HandEvent refresh(sipua::SIPUA_SUBSCRIPTION_ANSWERED, 1, 1);
  refresh.with_subscribe("bob", "example.com", ";tag=abc123").with_response(200, "OK");
  ASSERT_EQ(jsubscription_answered(refresh.get()), 0);
  EXPECT_STREQ(jsubscription_match_subscription(1)->remote_uri, "<sip:bob@example.com>;tag=abc123");
}

TEST_F(SubscriptionsTable, LongTextsAreCutAtTheFieldLessOne) {
  std::string long_host(400, 'h');
  std::string long_reason(80, 'r');
  HandEvent event(sipua::SIPUA_SUBSCRIPTION_ANSWERED, 1, 1);
  event.with_subscribe("bob", long_host).with_response(200, long_reason).with_textinfo(std::string(300, 't'));
  ASSERT_EQ(jsubscription_answered(event.get()), 0);
  jsubscription slot = *jsubscription_match_subscription(1);
  // The prefix "<sip:bob@" takes 9 characters, so 246 of the 400 host letters fit into 255 and the
  // closing bracket is lost. The reason keeps 49 of its 80 characters and the text 255 of its 300,
  // which leaves room for the terminator.
  EXPECT_EQ(std::string(slot.remote_uri), ("<sip:bob@" + long_host).substr(0, 255));
  EXPECT_EQ(std::string(slot.reason_phrase), long_reason.substr(0, 49));
  EXPECT_EQ(std::string(slot.textinfo).size(), 255u);
}

TEST_F(SubscriptionsTable, NotifyBeforeTheAnswerTakesASlot) {
  HandEvent notify(sipua::SIPUA_SUBSCRIPTION_NOTIFY, 9, 4);
  notify.with_notify(kPidf, pidf("sip:bob@example.com", "t", "<basic>open</basic>")).with_state(2);
  EXPECT_EQ(jsubscription_notify(notify.get()), 1);
  jsubscription slot = *jsubscription_match_subscription(9);
  EXPECT_EQ(slot.online_status, PRESENCE_ONLINE);
  EXPECT_EQ(slot.did, 4);
  EXPECT_STREQ(slot.remote_uri, "<sip:bob@example.com>;tag=his");

  // The late answer carries the ids the NOTIFY came with, so it joins that slot instead of taking
  // a second one, and the online status already learned stays.
  answer(9, 4);
  EXPECT_EQ(jsubscription_get_number_of_pending_subscriptions(), 1);
  EXPECT_EQ(jsubscription_match_subscription(9)->online_status, PRESENCE_ONLINE);

  // Without a sid and a did there is nothing to find the slot by later, so even a NOTIFY with a
  // good body is refused.
  HandEvent no_ids(sipua::SIPUA_SUBSCRIPTION_NOTIFY, 0, 0);
  no_ids.with_notify(kPidf, "<basic>open</basic>").with_state(2);
  EXPECT_EQ(jsubscription_notify(no_ids.get()), -1);
}

TEST(ContactHost, AccountContactsAreFoundByTheWholeHost) {
  // The host after the "@" must equal the server's host as a whole, with letter case, ports and
  // URI parameters ignored. "notexample.com" ends with the server's name and "example.com.evil"
  // begins with it, so neither a suffix nor a prefix comparison would do. A URI without a user
  // part or an empty server matches nothing.
  struct host_case {
    const char* remote_uri;
    const char* server;
    bool matches;
  } cases[] = {
      {"<sip:bob@example.com>", "example.com", true},
      {"<sip:bob@EXAMPLE.COM>;tag=1", "example.com", true},
      {"<sip:bob@example.com>", "Example.Com:5070", true},
      {"<sip:bob@example.com:5080;transport=udp>", "example.com", true},
      {"<sip:bob@notexample.com>", "example.com", false},
      {"<sip:bob@example.com.evil>", "example.com", false},
      {"<sip:bob@example.co>", "example.com", false},
      {"<sip:example.com>", "example.com", false},
      {"<sip:bob@[::1]:5060>", "[::1]", true},
      {"<sip:bob@[::2]>", "[::1]", false},
      {"<sip:bob@example.com>", "", false},
  };
  for (const host_case& c : cases) EXPECT_EQ(contact_on_server(c.remote_uri, c.server), c.matches) << c.remote_uri;
}

}  // namespace
}  // namespace engine
