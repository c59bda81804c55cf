// Call and dialog records on a running stack: numbering, lookups, the kept 200 OK and release.
//
// Scenarios and the RFC 3261 clauses they check:
// - the id pass numbers new calls and dialog records once and marks dialogs without SIP dialog with -1;
// - calls and dialogs are found by id, with -2 for ids below 1 and -6 for unknown ones;
// - dialog records as caller (from an answer, or from the peer's NOTIFY) and callee, whose first own request
//   carries CSeq 1 (12.1.1, 12.2.1.1);
// - the kept 2xx of an INVITE is a copy due one second later, until the ACK comes (13.3.1.4);
// - the newest INVITE of a call each way and by creation time, the one before it, a transaction by id;
// - freeing a dialog or call moves its transactions to the release list without owner records, so their
//   machines can finish (17.1, 17.2), and sipua_quit frees calls with several dialogs without leaks.
#include "call/call.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "call/call_lookup.h"
#include "core/clock.h"
#include "core/id_pass.h"
#include "core/jinfo.h"
#include "core/linked_records.h"
#include "core/sipua_internal.h"
#include "support/parsed_message.h"
#include "support/stack_fixture.h"

namespace sipua {
namespace {

using sipua_test::parse_sip;
using sipua_test::parsed_message;

// Builds a request inside the dialog that ok_to_invite answers for: same Call-ID, same From tag
// and the default To tag, so both texts can feed one dialog record. Method and number form the Via
// branch, as in "z9hG4bKNOTIFY5" with "CSeq: 5 NOTIFY" for ("NOTIFY", 5).
std::string request_text(const std::string& method, int cseq) {
  return method + " sip:bob@127.0.0.1:5999 SIP/2.0\r\n" + "Via: SIP/2.0/UDP 127.0.0.1:5998;branch=z9hG4bK" + method +
         std::to_string(cseq) + "\r\n" +
         "From: <sip:alice@127.0.0.1>;tag=alice-tag\r\n"
         "To: <sip:bob@127.0.0.1>;tag=bob-tag\r\n"
         "Call-ID: call-7@127.0.0.1\r\n"
         "CSeq: " +
         std::to_string(cseq) + " " + method +
         "\r\n"
         "Contact: <sip:alice@127.0.0.1:5998>\r\n"
         "Content-Length: 0\r\n\r\n";
}

// The CSeq of 20 is what a caller's dialog takes as its local number, and the To tag becomes its
// remote tag. Passing another to_tag gives a dialog that can be told from the rest by that tag.
parsed_message ok_to_invite(const std::string& to_tag = "bob-tag") {
  return parse_sip(
      "SIP/2.0 200 OK\r\n"
      "Via: SIP/2.0/UDP 127.0.0.1:5998;branch=z9hG4bK1\r\n"
      "From: <sip:alice@127.0.0.1>;tag=alice-tag\r\n"
      "To: <sip:bob@127.0.0.1>;tag=" +
      to_tag +
      "\r\n"
      "Call-ID: call-7@127.0.0.1\r\n"
      "CSeq: 20 INVITE\r\n"
      "Contact: <sip:bob@127.0.0.1:5999>\r\n"
      "Content-Length: 0\r\n\r\n");
}

// Runs its tests with the stack lock held from SetUp to TearDown, because they read and change
// sipua_ctx and the linked records directly. Helpers named listed_ put the record into the stack's
// lists, from where the stack frees it; the others hand back a record that the test must link or
// free.
class CallRecords : public sipua_test::StackFixture {
 protected:
  void SetUp() override {
    StackFixture::SetUp();
    // A failed assertion leaves SetUp here, with holding_lock still false, so TearDown does not
    // release a lock that was not taken.
    ASSERT_EQ(sipua_lock(), 0);
    holding_lock = true;
  }
  void TearDown() override {
    // The lock goes before the base fixture tears the stack down, in the same order as the quit
    // test, which unlocks before it calls sipua_quit.
    if (holding_lock) sipua_unlock();
    StackFixture::TearDown();
  }

  // A transaction of the stack's machines for a request of the method, owned by the caller.
  osip_transaction_t* transaction(osip_fsm_type_t kind, const std::string& method, int cseq = 20) {
    // The parsed request lives until this function returns, so it has to outlast the init call but
    // is not handed over. No event is queued on the transaction, so its machine gets nothing to
    // send and the tests can move the record around undisturbed.
    parsed_message request = parse_sip(request_text(method, cseq));
    osip_transaction_t* created = nullptr;
    EXPECT_EQ(_sipua_transaction_init(&created, kind, sipua_ctx.fixed.osip, request.get()), 0);
    return created;
  }

  // Adds the owner record that leads from a transaction back to its call and dialog. The
  // transaction is not yet in a list of either: the test has to store it in inc_tr, out_tr,
  // inc_trs or out_trs, or freeing the call will not find it.
  osip_transaction_t* owned_transaction(osip_fsm_type_t kind, const std::string& method, sipua_call* call,
                                        sipua_dialog* dialog) {
    osip_transaction_t* created = transaction(kind, method);
    osip_transaction_set_your_instance(created, __sipua_new_jinfo(call, dialog, nullptr, nullptr));
    return created;
  }

  // The call keeps cid -1 until the test runs sipua_update, so lookups by id need that step first.
  sipua_call* listed_call() {
    sipua_call* call = nullptr;
    EXPECT_EQ(sipua_call_init(&call), 0);
    link_first(sipua_ctx.calls, call);
    return call;
  }

  // Returns a record that belongs to no call; the test either links it or frees it with
  // sipua_dialog_free.
  sipua_dialog* caller_dialog(const std::string& to_tag = "bob-tag") {
    parsed_message ok = ok_to_invite(to_tag);
    sipua_dialog* dialog = nullptr;
    EXPECT_EQ(sipua_dialog_init_as_uac(&dialog, ok.get()), 0);
    return dialog;
  }

  // Dialogs made here share Call-ID and tags, so within a call they differ by record address and,
  // after the id pass, by did.
  sipua_dialog* listed_dialog(sipua_call* call) {
    sipua_dialog* dialog = caller_dialog();
    sipua_call_link_dialog(call, dialog);
    return dialog;
  }

  // Tells TearDown whether an unlock is still due; the quit test clears it after unlocking by
  // itself.
  bool holding_lock = false;
};

// Takes a snapshot of the pointers from head to tail, so that a test can compare the order as well
// as the content. The transactions stay owned by the stack's list.
std::vector<osip_transaction_t*> release_list() {
  std::vector<osip_transaction_t*> transactions;
  for (int position = 0; !osip_list_eol(&sipua_ctx.transactions, position); ++position)
    transactions.push_back(static_cast<osip_transaction_t*>(osip_list_get(&sipua_ctx.transactions, position)));
  return transactions;
}

// The call is not linked into sipua_ctx.calls, so the test has to free it itself.
TEST_F(CallRecords, NewCallIsEmptyAndUnnumbered) {
  sipua_call* call = nullptr;
  ASSERT_EQ(sipua_call_init(&call), 0);
  EXPECT_EQ(call->cid, -1);
  EXPECT_EQ(call->dialogs, nullptr);
  EXPECT_EQ(call->inc_tr, nullptr);
  EXPECT_EQ(call->out_tr, nullptr);
  EXPECT_EQ(call->external_reference, nullptr);
  sipua_call_free(call);
}

// A did of -1 has two meanings here: not numbered yet, and no SIP dialog any more. The id pass
// replaces the first by a positive number and keeps or restores the second.
TEST_F(CallRecords, IdPassNumbersNewRecordsOnceAndMarksClosedDialogs) {
  sipua_call* first = listed_call();
  sipua_dialog* open = listed_dialog(first);
  sipua_dialog* closed = listed_dialog(first);
  // Closing drops the SIP dialog but leaves the record in the call's list, so the first id pass
  // meets one record with a SIP dialog and one without.
  sipua_dialog_close(closed);
  sipua_update();
  EXPECT_GT(first->cid, 0);
  EXPECT_GT(open->did, 0);
  EXPECT_NE(open->did, first->cid);
  EXPECT_EQ(closed->did, -1);

  // A second pass may number only what is new. Ids already handed to the application have to stay,
  // or its later calls would reach another record.
  const int cid = first->cid;
  const int did = open->did;
  sipua_call* second = listed_call();
  sipua_update();
  EXPECT_EQ(first->cid, cid);
  EXPECT_EQ(open->did, did);
  EXPECT_GT(second->cid, 0);
  EXPECT_NE(second->cid, cid);

  // This dialog already had a positive did. Losing its SIP dialog takes the number away at the
  // next pass, so the old id stops leading to it.
  sipua_dialog_close(open);
  sipua_update();
  EXPECT_EQ(open->did, -1);
}

TEST_F(CallRecords, CallsAndDialogsAreFoundById) {
  sipua_call* call = listed_call();
  sipua_dialog* dialog = listed_dialog(call);
  sipua_update();

  sipua_call* found = nullptr;
  // Zero is refused before any search. That also covers -1, the value that unnumbered and closed
  // records carry, which could otherwise match one of them.
  EXPECT_EQ(sipua_call_find(0, &found), SIPUA_BADPARAMETER);
  EXPECT_EQ(sipua_call_find(call->cid + 1000, &found), SIPUA_NOTFOUND);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(sipua_call_find(call->cid, &found), 0);
  EXPECT_EQ(found, call);

  // Both results start out pointing at real records, so the null checks below show that a failed
  // search clears them instead of leaving an earlier hit in place.
  sipua_dialog* found_dialog = dialog;
  found = call;
  EXPECT_EQ(sipua_call_dialog_find(-1, &found, &found_dialog), SIPUA_BADPARAMETER);
  EXPECT_EQ(sipua_call_dialog_find(dialog->did + 1000, &found, &found_dialog), SIPUA_NOTFOUND);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(found_dialog, nullptr);
  EXPECT_EQ(sipua_call_dialog_find(dialog->did, &found, &found_dialog), 0);
  EXPECT_EQ(found, call);
  EXPECT_EQ(found_dialog, dialog);
}

TEST_F(CallRecords, DialogRecordsAsCallerAndCallee) {
  sipua_dialog* from_answer = caller_dialog();
  ASSERT_NE(from_answer, nullptr);
  EXPECT_EQ(from_answer->did, -1);
  EXPECT_EQ(from_answer->state, 0);
  EXPECT_EQ(from_answer->dialog->type, DIALOG_CALLER);
  // Taken from "CSeq: 20 INVITE" in the answer, so the dialog's next own request can count on from
  // 20.
  EXPECT_EQ(from_answer->dialog->local_cseq, 20);
  EXPECT_TRUE(osip_list_eol(from_answer->inc_trs, 0));
  EXPECT_TRUE(osip_list_eol(from_answer->out_trs, 0));
  EXPECT_EQ(from_answer->resend_count, 0);
  EXPECT_EQ(from_answer->kept_200ok, nullptr);

  // The caller's init also accepts a request from the peer, for a NOTIFY that comes ahead of the
  // answer. The dialog is confirmed at once. The 5 is the peer's count and goes to remote_cseq,
  // while local_cseq stays at -1 because no request of this side has set it.
  parsed_message notify = parse_sip(request_text("NOTIFY", 5));
  sipua_dialog* from_notify = nullptr;
  ASSERT_EQ(sipua_dialog_init_as_uac(&from_notify, notify.get()), 0);
  EXPECT_EQ(from_notify->dialog->state, DIALOG_CONFIRMED);
  EXPECT_EQ(from_notify->dialog->local_cseq, -1);
  EXPECT_EQ(from_notify->dialog->remote_cseq, 5);

  parsed_message invite = parse_sip(request_text("INVITE", 9));
  parsed_message ok = ok_to_invite();
  sipua_dialog* callee = nullptr;
  ASSERT_EQ(sipua_dialog_init_as_uas(&callee, invite.get(), ok.get()), 0);
  EXPECT_EQ(callee->dialog->type, DIALOG_CALLEE);
  // The callee's own count starts apart from the peer's: neither the 9 of the INVITE nor the 20 in
  // the answer's CSeq ends up here.
  EXPECT_EQ(callee->dialog->local_cseq, 1);

  // A second pointer to an existing record makes it visible that a failed init sets its result to
  // null. from_answer still holds the record, which is freed below.
  sipua_dialog* failed = from_answer;
  EXPECT_EQ(sipua_dialog_init_as_uas(&failed, invite.get(), nullptr), SIPUA_BADPARAMETER);
  EXPECT_EQ(failed, nullptr);
  EXPECT_EQ(sipua_dialog_set_state(callee, 5), 5);
  EXPECT_EQ(callee->state, 5);

  sipua_dialog_free(from_answer);
  sipua_dialog_free(from_notify);
  sipua_dialog_free(callee);
}

TEST_F(CallRecords, DialogIdsAreCopiesOfTheCallIdAndBothTagsOnEitherSide) {
  sipua_call* call = listed_call();
  // The tag has a percent sign, a legal character in a SIP tag, and has to come back unchanged.
  sipua_dialog* caller = caller_dialog("t%1");
  link_first(call->dialogs, caller);
  parsed_message invite = parse_sip(request_text("INVITE", 9));
  parsed_message ok = ok_to_invite();
  sipua_dialog* callee = nullptr;
  ASSERT_EQ(sipua_dialog_init_as_uas(&callee, invite.get(), ok.get()), 0);
  link_first(call->dialogs, callee);
  sipua_dialog* closed = listed_dialog(call);
  sipua_update();
  // Read before the close, so the table asks with a positive number that was in use. Reading it
  // after an id pass would give -1, which is refused as a bad parameter and would test another
  // path.
  const int closed_did = closed->did;
  sipua_dialog_close(closed);

  // Local and remote depend on the side: as caller our tag is the From's, "alice-tag", and as
  // callee it is the To's, "bob-tag". The error rows expect the seeded texts back.
  const struct {
    const char* name;
    int did;
    int result;
    sipua_dialog_ids ids;
  } cases[] = {
      {"as caller, with the peer's made-up tag", caller->did, 0, {"call-7@127.0.0.1", "alice-tag", "t%1"}},
      {"as callee, our tag is the To's", callee->did, 0, {"call-7@127.0.0.1", "bob-tag", "alice-tag"}},
      {"an unknown id", callee->did + 1000, SIPUA_NOTFOUND, {"kept", "kept", "kept"}},
      {"a dialog record without SIP dialog", closed_did, SIPUA_NOTFOUND, {"kept", "kept", "kept"}},
      {"no id", 0, SIPUA_BADPARAMETER, {"kept", "kept", "kept"}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // The seeds show that a failed call leaves the result untouched, unlike
    // sipua_call_dialog_find, which clears its pointers on a miss.
    sipua_dialog_ids ids{"kept", "kept", "kept"};
    EXPECT_EQ(sipua_call_dialog_ids(row.did, &ids), row.result);
    EXPECT_EQ(ids.call_id, row.ids.call_id);
    EXPECT_EQ(ids.local_tag, row.ids.local_tag);
    EXPECT_EQ(ids.remote_tag, row.ids.remote_tag);
  }
  EXPECT_EQ(sipua_call_dialog_ids(caller->did, nullptr), SIPUA_BADPARAMETER);
  // The copies outlive the dialog.
  sipua_dialog_ids kept;
  ASSERT_EQ(sipua_call_dialog_ids(caller->did, &kept), 0);
  // Closing destroys the SIP dialog the tags were read from; a result that merely pointed into it
  // would be lost now.
  sipua_dialog_close(caller);
  EXPECT_EQ(kept.remote_tag, "t%1");
}

TEST_F(CallRecords, KeptTwoHundredIsACopyDueOneSecondLater) {
  parsed_message ok = ok_to_invite();
  EXPECT_EQ(sipua_dialog_set_200ok(nullptr, ok.get()), SIPUA_BADPARAMETER);

  sipua_dialog* dialog = caller_dialog();
  // A count left from an earlier 200 has to go back to 0 when a new one is kept, or the new answer
  // would start with resends already used up.
  dialog->resend_count = 3;
  ASSERT_EQ(sipua_dialog_set_200ok(dialog, ok.get()), 0);
  ASSERT_NE(dialog->kept_200ok, nullptr);
  // The dialog needs its own message, since the one passed in is freed by its owner while resends
  // may still be due.
  EXPECT_NE(dialog->kept_200ok, ok.get());
  EXPECT_EQ(dialog->kept_200ok->status_code, 200);
  EXPECT_EQ(dialog->resend_count, 0);
  const time_t due = dialog->resend_at;
  EXPECT_EQ(due, sipua_now_seconds() + 1);

  // Setting the 200 again five seconds on moves the due time by the same five seconds, so it is
  // counted from the moment of the call and not from the first answer.
  sipua_clock_advance(5);
  ASSERT_EQ(sipua_dialog_set_200ok(dialog, ok.get()), 0);
  EXPECT_EQ(dialog->resend_at, due + 5);
  sipua_clock_reset();
  sipua_dialog_free(dialog);
}

TEST_F(CallRecords, RemovingADialogReferenceClearsOnlyOwnersPointingAtIt) {
  sipua_call* call = listed_call();
  sipua_dialog* forked = listed_dialog(call);
  sipua_dialog* other = listed_dialog(call);
  call->inc_tr = owned_transaction(IST, "INVITE", call, forked);
  call->out_tr = owned_transaction(ICT, "INVITE", call, other);

  // Needed before a dialog is freed while the call's INVITE still names it: the owner record would
  // otherwise point at freed memory. The call in that record stays, so later answers still find
  // their call.
  __sipua_call_remove_dialog_reference_in_call(call, forked);
  EXPECT_EQ(owner_of(call->inc_tr)->dialog, nullptr);
  EXPECT_EQ(owner_of(call->inc_tr)->call, call);
  EXPECT_EQ(owner_of(call->out_tr)->dialog, other);
}

TEST_F(CallRecords, FreeingADialogMovesItsTransactionsToTheReleaseListWithoutOwners) {
  sipua_call* call = listed_call();
  sipua_dialog* dialog = listed_dialog(call);
  osip_transaction_t* older_in = owned_transaction(NIST, "INFO", call, dialog);
  osip_transaction_t* newer_in = owned_transaction(NIST, "INFO", call, dialog);
  osip_transaction_t* out = owned_transaction(NICT, "BYE", call, dialog);
  // Position 0 is the head, so inc_trs reads newer_in, older_in.
  osip_list_add(dialog->inc_trs, older_in, 0);
  osip_list_add(dialog->inc_trs, newer_in, 0);
  osip_list_add(dialog->out_trs, out, 0);
  // release() gives the messages to the dialog, which frees them together with itself.
  dialog->kept_ack = parse_sip(request_text("ACK", 20)).release();
  dialog->kept_200ok = ok_to_invite().release();

  // The record has to leave the call's list first, or the call would still lead to freed memory
  // when the stack frees it at the end.
  unlink(call->dialogs, dialog);
  sipua_dialog_free(dialog);
  // This order results when inc_trs is emptied from its head, then out_trs, with the moved
  // transaction put in front: newer_in, then older_in before it, then out before both.
  EXPECT_EQ(release_list(), (std::vector<osip_transaction_t*>{out, older_in, newer_in}));
  for (osip_transaction_t* released : release_list()) EXPECT_EQ(owner_of(released), nullptr);
}

TEST_F(CallRecords, FreeingACallReleasesItsDialogsAndBothInvites) {
  sipua_call* call = listed_call();
  sipua_dialog* dialog = listed_dialog(call);
  // A second, empty dialog makes the release walk past the first one.
  listed_dialog(call);
  osip_transaction_t* in_dialog = owned_transaction(NICT, "BYE", call, dialog);
  osip_list_add(dialog->out_trs, in_dialog, 0);
  call->inc_tr = owned_transaction(IST, "INVITE", call, dialog);
  call->out_tr = owned_transaction(ICT, "INVITE", call, nullptr);
  // Copies of the pointers, because the call's fields are gone once it is freed.
  osip_transaction_t* incoming = call->inc_tr;
  osip_transaction_t* outgoing = call->out_tr;

  unlink(sipua_ctx.calls, call);
  sipua_call_free(call);
  // Read from the tail, this is the order of release: the dialogs' transactions first, then the
  // incoming INVITE, then the outgoing one.
  EXPECT_EQ(release_list(), (std::vector<osip_transaction_t*>{outgoing, incoming, in_dialog}));
  for (osip_transaction_t* released : release_list()) EXPECT_EQ(owner_of(released), nullptr);
}

// Builds two calls with one INVITE and three dialogs of two transactions, so 2 * (1 + 3 * 2) = 14
// transactions have to be let go by quit alone.
TEST_F(CallRecords, QuitFreesCallsWithSeveralDialogsAndTransactions) {
  for (int calls = 0; calls < 2; ++calls) {
    sipua_call* call = listed_call();
    call->inc_tr = owned_transaction(IST, "INVITE", call, nullptr);
    for (int dialogs = 0; dialogs < 3; ++dialogs) {
      sipua_dialog* dialog = listed_dialog(call);
      osip_list_add(dialog->inc_trs, owned_transaction(IST, "INVITE", call, dialog), 0);
      osip_list_add(dialog->out_trs, owned_transaction(NICT, "BYE", call, dialog), 0);
      dialog->kept_200ok = ok_to_invite().release();
    }
  }
  sipua_update();
  // sipua_quit is called without the lock, and the flag is cleared so that TearDown does not
  // unlock a second time.
  sipua_unlock();
  holding_lock = false;
  sipua_quit();
  // Each transaction went through the release list; one forgotten by its record would still be on the machines'
  // lists, where the last step of quit finds it.
  EXPECT_EQ(trace.count("module sfp: _osip_kill_transaction transaction should be released by modules!\n"), 0);
}

// Adds one listed call with one dialog. No id pass runs, since these lookups go by creation time
// or by the transaction's own id, which the transaction has from its init.
class CallLookups : public CallRecords {
 protected:
  void SetUp() override {
    CallRecords::SetUp();
    call = listed_call();
    dialog = listed_dialog(call);
  }

  // Overwrites the creation time, because transactions made in one test would otherwise mostly
  // share a second and give no order. The new one goes to the head of the list.
  osip_transaction_t* in_dialog(osip_list_t* list, osip_fsm_type_t kind, const std::string& method, time_t born) {
    osip_transaction_t* created = owned_transaction(kind, method, call, dialog);
    created->birth_time = born;
    osip_list_add(list, created, 0);
    return created;
  }

  sipua_call* call = nullptr;
  sipua_dialog* dialog = nullptr;
};

TEST_F(CallLookups, LastInvitesEachWayPreferTheDialogsNewestOverTheCallsOwn) {
  EXPECT_EQ(sipua_find_last_out_invite(nullptr, nullptr), nullptr);
  EXPECT_EQ(sipua_find_last_invite(call, dialog), nullptr);
  call->inc_tr = owned_transaction(IST, "INVITE", call, nullptr);
  call->out_tr = owned_transaction(ICT, "INVITE", call, nullptr);
  call->inc_tr->birth_time = 1;
  call->out_tr->birth_time = 1;
  // The dialog has no INVITE of its own yet, so the search falls back to the call's initial one.
  EXPECT_EQ(sipua_find_last_inc_invite(call, dialog), call->inc_tr);
  EXPECT_EQ(sipua_find_last_out_invite(call, nullptr), call->out_tr);

  osip_transaction_t* reinvite = in_dialog(dialog->inc_trs, IST, "INVITE", 100);
  // The INFO is newer than the re-INVITE, 101 against 100, and sits in front of it, but the search
  // must pass over other methods.
  in_dialog(dialog->inc_trs, NIST, "INFO", 101);
  osip_transaction_t* sent = in_dialog(dialog->out_trs, ICT, "INVITE", 90);
  EXPECT_EQ(sipua_find_last_inc_invite(call, dialog), reinvite);
  EXPECT_EQ(sipua_find_last_out_invite(call, dialog), sent);
  EXPECT_EQ(sipua_find_last_invite(call, dialog), reinvite);

  // With both at 100 the outgoing INVITE wins the tie, where before 100 against 90 chose the
  // incoming one.
  sent->birth_time = 100;
  EXPECT_EQ(sipua_find_last_invite(call, dialog), sent);
  // Leaving out the given INVITE makes the other side's the newest; the call's own two, born at 1,
  // are older than either.
  EXPECT_EQ(sipua_find_previous_invite(call, dialog, sent), reinvite);
  EXPECT_EQ(sipua_find_previous_invite(call, dialog, reinvite), sent);
}

TEST_F(CallLookups, PreviousInviteSkipsTheGivenOneOnItsSide) {
  call->out_tr = owned_transaction(ICT, "INVITE", call, nullptr);
  call->out_tr->birth_time = 10;
  osip_transaction_t* first = in_dialog(dialog->out_trs, ICT, "INVITE", 20);
  osip_transaction_t* second = in_dialog(dialog->out_trs, ICT, "INVITE", 30);
  // Without the one born at 30, the dialog's 20 beats the call's own 10.
  EXPECT_EQ(sipua_find_previous_invite(call, dialog, second), first);
  // Without a dialog the call's own INVITE is the one candidate, and it is the one to skip.
  EXPECT_EQ(sipua_find_previous_invite(call, nullptr, call->out_tr), nullptr);
}

TEST_F(CallLookups, TransactionsAreFoundByIdWithTheirDialog) {
  call->inc_tr = owned_transaction(IST, "INVITE", call, nullptr);
  sipua_dialog* newest = listed_dialog(call);
  osip_transaction_t* bye = in_dialog(dialog->out_trs, NICT, "BYE", 50);

  sipua_call* found_call = nullptr;
  sipua_dialog* found_dialog = nullptr;
  osip_transaction_t* found = nullptr;
  // The initial INVITE's owner record names no dialog, so the search reports the call's newest
  // one, not the dialog made in SetUp.
  ASSERT_EQ(_sipua_call_transaction_find(call->inc_tr->transactionid, &found_call, &found_dialog, &found), 0);
  EXPECT_EQ(found_call, call);
  EXPECT_EQ(found_dialog, newest);
  EXPECT_EQ(found, call->inc_tr);

  ASSERT_EQ(_sipua_call_transaction_find(bye->transactionid, &found_call, &found_dialog, &found), 0);
  EXPECT_EQ(found_dialog, dialog);
  EXPECT_EQ(found, bye);

  // The three pointers still hold the last hit, so the null checks show that a miss clears them.
  EXPECT_EQ(_sipua_call_transaction_find(bye->transactionid + 1000, &found_call, &found_dialog, &found),
            SIPUA_NOTFOUND);
  EXPECT_EQ(found_call, nullptr);
  EXPECT_EQ(found_dialog, nullptr);
  EXPECT_EQ(found, nullptr);
}

}  // namespace
}  // namespace sipua
