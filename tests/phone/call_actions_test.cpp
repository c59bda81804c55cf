// The SIP manager's call actions on lines: the call button by line state (hold, resume, hang up, a call the peer
// holds), the start of an attended transfer on a busy table and twice, the dialled call's history row with call
// forwarding, the codec shown, and a hang-up that reports whether the call was ended. The calls are placed on a
// running stack towards a UDP peer that never answers (the stack cancels at the first 1xx, RFC 3261 section 9.1),
// or are call records made for the case.
#include <gtest/gtest.h>

#include "engine/calls/calls.h"
#include "line_fakes.h"
#include "notice_texts.h"
#include "nsip_fixture.h"
#include "peers/udp_peer.h"
#include "phone/ncalls.h"
#include "phone/nlines.h"
#include "phone/nsip_call_actions.h"
#include "running_stack.h"
#include "secret_service.h"

namespace phone {
namespace {

// Counts or records what the actions ask of the main window. The codes stay in order of arrival,
// which lets a test compare the list before and after a press.
class FakeActionsWindow : public CallActionsWindow {
 public:
  void StartRemoteVideoAnimation() override { ++animations; }
  void ChangeConnectionTypeAction2(int code, NLine&) override { codes.append(code); }
  void EndEditing() override { ++edits_ended; }
  int animations = 0;
  QList<int> codes;
  int edits_ended = 0;
};

// Notes each hand-over and refuses it. TransferCall passes the refusal on, which is how the second
// press of a transfer is recognised below.
class FakeTransfer : public TransferMachine {
 public:
  bool CallTransferManagement(const sipua::sipua_event* event, NLine& line) override {
    handed.append({event, line.Id()});
    return false;
  }
  QList<std::pair<const sipua::sipua_event*, int>> handed;
};

class FakeNames : public NumberNames {
 public:
  // The second argument is an output, filled for the one known number and left alone otherwise. An
  // empty name means no contact.
  QString NameForNumber(const QString& number, QString& abid) override {
    if (number != QLatin1String("200")) return {};
    abid = QStringLiteral("ab-7");
    return QStringLiteral("Carol");
  }
};

class CallActionsTest : public phone_test::NsipFixture {
 protected:
  // The parts depend on one another, so the order counts: the history and manager come before the
  // actions, and the actions before the lines that call them. SetLines then closes the circle,
  // because the actions need the line table too.
  CallActionsTest() {
    platform_test::ensure_application();
    engine::__call_init();
    NSIP& manager = make_manager();
    history_ = std::make_unique<NCalls>(*defaults_, &history_window_, nullptr);
    actions_ = std::make_unique<NSIPCallActions>(manager, history_.get(), *defaults_,
                                                 NSIPCallActions::Seams{&window_, &names_, &transfer_});
    LineServices services;
    services.manager = actions_.get();
    services.window = &lines_window_;
    lines_ = std::make_unique<NLines>(services, history_.get());
    actions_->SetLines(lines_.get());
  }
  // The call table is global and the tests write to it directly, so it is set up afresh on both
  // sides of a test.
  ~CallActionsTest() override { engine::__call_init(); }

  ServerPtr account() const {
    // The address carries the silent peer's port, so a dialled call goes there and stays
    // unanswered. The alias is what the history rows show as the account name.
    return NServer::ServerWithObject({{"user", "alice"},
                                      {"address", QStringLiteral("127.0.0.1:%1").arg(peer_.port())},
                                      {"alias", "Work"},
                                      {"codec", 1}});
  }
  NLine& line(int slot) { return *lines_->line(slot); }

  // A call record in the slot state, with its line in the line state (reached through the table's path).
  call& call_on_line(int slot, int line_state, int slot_state, int hold_state) {
    // Slots count from 1 as line ids do, and the table from 0: slot 2 uses calls[1] with cid 102.
    call& record = engine::calls[slot - 1];
    record.in_use = 1;
    record.cid = 100 + slot;
    record.did = 900 + slot;  // no such dialog: the re-INVITEs are not built
    record.slot_state = slot_state;
    record.hold_state = hold_state;
    // Ties the line to the record; without this id the actions could not find the call for the
    // line.
    line(slot).setValue(record.cid, QStringLiteral("callId"));
    // The line walks through ringing, connected and held in turn instead of being set directly.
    // The checks are EXPECT because a function that returns a reference cannot use ASSERT.
    EXPECT_TRUE(lines_->SetState(LnStateRinging, account(), line(slot)));
    if (line_state != LnStateRinging) EXPECT_TRUE(lines_->SetState(LnStateConnected, nullptr, line(slot)));
    if (line_state == LnStateHolded) EXPECT_TRUE(lines_->SetState(LnStateHolded, nullptr, line(slot)));
    return record;
  }

  phone_test::RunningStack stack_;
  peers::UdpPeer peer_;  // a callee that never answers
  FakeActionsWindow window_;
  FakeNames names_;
  FakeTransfer transfer_;
  phone_test::FakeLinesWindow lines_window_;
  phone_test::FakeHistoryWindow history_window_;
  // Members are destroyed in reverse order, so the lines go first, then the actions, then the
  // history. The fakes declared above outlive the objects that hold pointers to them.
  std::unique_ptr<NCalls> history_;
  std::unique_ptr<NSIPCallActions> actions_;
  std::unique_ptr<NLines> lines_;
};

TEST_F(CallActionsTest, TheCallButtonActsByTheLinesState) {
  const struct {
    const char* name;
    int line_state;
    int slot_state;
    int hold_state;
    int state_after;
    // Expected growth of the code list for one press.
    int resumes;  // connection-type codes sent to the main window
  } cases[] = {
      {"connected is held", LnStateConnected, engine::SLOT_ACTIVE, engine::kHoldNone, LnStateHolded, 0},
      {"held by us is resumed", LnStateHolded, engine::SLOT_ON_HOLD, engine::kHoldSent, LnStateConnected, 1},
      {"held by the peer stays", LnStateHolded, engine::SLOT_ON_HOLD, engine::kHoldByPeer, LnStateHolded, 0},
  };
  int slot = 1;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    call_on_line(slot, row.line_state, row.slot_state, row.hold_state);
    // The window collects codes across the rows, so each row compares with the count before its
    // own press.
    const int codes_before = static_cast<int>(window_.codes.size());
    actions_->LineButtonPressedForLine(line(slot));
    EXPECT_EQ(line(slot).State(), row.state_after);
    EXPECT_EQ(window_.codes.size() - codes_before, row.resumes);
    ++slot;
  }
  // value(0) gives 0 for an empty list, so a missing code fails the comparison instead of reading
  // past the end.
  EXPECT_EQ(window_.codes.value(0), 204);  // connection type 0
}

TEST_F(CallActionsTest, PressingACallingLineCancelsTheCallAndTurnsItOff) {
  NLine& calling = line(1);
  // Dialling is entered from the ready state, which also gives the line its account.
  ASSERT_TRUE(lines_->SetState(LnStateReady, account(), calling));
  ASSERT_TRUE(lines_->SetState(LnStateDialing, account(), calling));
  calling.setValue(QStringLiteral("bob"), QStringLiteral("dial"));
  actions_->DialAtLine(calling);
  ASSERT_EQ(calling.State(), LnStateCalling);
  // Taken before the press, as the line is off afterwards and the record has to be looked up by
  // its old id.
  const int cid = calling.callId();
  ASSERT_GT(cid, 0);
  ASSERT_NE(engine::call_locate_call_by_cid(cid), nullptr);
  actions_->LineButtonPressedForLine(calling);
  EXPECT_EQ(calling.State(), LnStateOff);
  EXPECT_EQ(engine::call_locate_call_by_cid(cid), nullptr);
}

TEST_F(CallActionsTest, AHangUpReportsWhetherTheCallWasEnded) {
  NLine& no_call = line(1);
  // A line without a call has nothing to end, and that counts as success.
  EXPECT_TRUE(actions_->HangUpLine(no_call));
  call& record = call_on_line(2, LnStateConnected, engine::SLOT_ACTIVE, engine::kHoldNone);
  // Marks a pending transfer: 1 on the call to be transferred, 2 on the record reserved for it.
  // The hang-up clears both marks even though it fails to end the call.
  record.ext_mode = 1;
  engine::calls[4].ext_mode = 2;
  // The stack knows no such call: nothing was ended, and the line keeps its state.
  EXPECT_FALSE(actions_->HangUpLine(line(2)));
  EXPECT_NE(engine::call_locate_call_by_cid(record.cid), nullptr);
  EXPECT_EQ(engine::calls[4].ext_mode, 0);
  EXPECT_EQ(record.ext_mode, 0);
}

TEST_F(CallActionsTest, ADialledCallIsFiledWithItsForwardTarget) {
  const struct {
    const char* name;
    QString dial;
    QString forward;
    QString forward_user;
    QString hard_number;
    QString name1;
  } cases[] = {
      {"the number", QStringLiteral("bob"), {}, {}, QStringLiteral("bob"), {}},
      {"the forward target", QStringLiteral("bob"), QStringLiteral("300"), {}, QStringLiteral("300"), {}},
      {"the forward user",
       QStringLiteral("bob"),
       QStringLiteral("300"),
       QStringLiteral("301"),
       QStringLiteral("301"),
       {}},
      {"a contact's name", QStringLiteral("200"), {}, {}, QStringLiteral("200"), QStringLiteral("Carol")},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    NLine& dialling = line(1);
    ASSERT_TRUE(lines_->SetState(LnStateReady, account(), dialling));
    ASSERT_TRUE(lines_->SetState(LnStateDialing, account(), dialling));
    dialling.setValue(row.dial, QStringLiteral("dial"));
    dialling.setPCallForward(row.forward);
    dialling.setPCallForwardUser(row.forward_user);
    actions_->DialAtLine(dialling);
    ASSERT_EQ(dialling.State(), LnStateCalling);
    // Rows of earlier passes stay in the history, so the newest must stand first for this to be
    // the call just dialled.
    const RowPtr filed = history_->Rows(NCalls::Dialled).value(0);
    ASSERT_NE(filed, nullptr);
    // The line and the history share one row object, so a later change through the line shows in
    // the history.
    EXPECT_EQ(filed, dialling.LastTempCall());
    EXPECT_EQ(filed->iHardNumber, row.hard_number);
    EXPECT_EQ(filed->iName, row.name1);
    EXPECT_EQ(filed->iAccountName, QStringLiteral("Work"));
    if (!row.name1.isEmpty()) {
      EXPECT_EQ(dialling.text(QStringLiteral("name1")), row.name1);
      EXPECT_EQ(filed->iABid, QStringLiteral("ab-7"));
    }
    // Hangs up so that the next pass can take the line from off to ready again.
    actions_->LineButtonPressedForLine(dialling);
    ASSERT_EQ(dialling.State(), LnStateOff);
  }
}

TEST_F(CallActionsTest, AFailedDialLeavesTheLineOff) {
  NLine& dialling = line(1);
  ASSERT_TRUE(lines_->SetState(LnStateReady, account(), dialling));
  ASSERT_TRUE(lines_->SetState(LnStateDialing, account(), dialling));
  // Nothing to dial: no call is placed, the line goes off, and no history row is left behind.
  dialling.setValue(QString(), QStringLiteral("dial"));
  actions_->DialAtLine(dialling);
  EXPECT_EQ(dialling.State(), LnStateOff);
  EXPECT_TRUE(history_->Rows(NCalls::Dialled).isEmpty());
}

TEST_F(CallActionsTest, ATransferReservesOneRecordAndOnlyWhenOneIsFree) {
  call& transferred = call_on_line(1, LnStateConnected, engine::SLOT_ACTIVE, engine::kHoldNone);
  // Fills the table from index 1 on; index 0 is already taken by the call to be transferred.
  for (int i = 1; i < engine::kCallCount; ++i) {
    engine::calls[i].slot_state = engine::SLOT_ACTIVE;
    engine::calls[i].in_use = 1;
  }
  EXPECT_FALSE(actions_->TransferCall(line(1)));
  // A refused transfer must leave no mark, or the call would look like one half of a transfer with
  // no other half.
  EXPECT_EQ(transferred.ext_mode, 0);

  // Frees a single record, so the transfer has just one it can reserve.
  engine::calls[4].slot_state = engine::SLOT_FREE;
  engine::calls[4].in_use = 0;
  // A logged-in account lets the lines select a free line for dialling.
  const ServerPtr logged = account();
  // A regId of 0 with status 1 counts as logged in.
  logged->setValue(0, QStringLiteral("regId"));
  logged->setValue(1, QStringLiteral("status"));
  manager_->AddServer(logged);
  ASSERT_TRUE(actions_->TransferCall(line(1)));
  EXPECT_EQ(transferred.ext_mode, 1);
  EXPECT_EQ(engine::calls[4].ext_mode, 2);
  NLine* dial_line = lines_->GetDialLine();
  ASSERT_NE(dial_line, nullptr);
  EXPECT_EQ(dial_line->msg(), localized("TransfHelp"));
  EXPECT_EQ(dial_line->TimeToClear(), NSIPCallActions::kTransferHelpSeconds);

  // The second press hands over to the transfer machine (NO while none is built) and reserves nothing more.
  EXPECT_FALSE(actions_->TransferCall(line(1)));
  ASSERT_EQ(transfer_.handed.size(), 1);
  // The press comes from the user and not from the stack, so there is no event to pass, just the
  // line.
  EXPECT_EQ(transfer_.handed.first().first, nullptr);
  EXPECT_EQ(transfer_.handed.first().second, 1);
  // The record reserved by the first press is still the one found, so the second press did not
  // move or repeat the reservation.
  EXPECT_EQ(engine::call_find_call(8, 2), &engine::calls[4]);
  EXPECT_EQ(engine::calls[3].ext_mode, 0);
}

TEST_F(CallActionsTest, TheCodecShownIsTheNegotiatedOne) {
  call& record = call_on_line(1, LnStateConnected, engine::SLOT_ACTIVE, engine::kHoldNone);
  const struct {
    int payload;
    const char* text;
  } cases[] = {{0, "PCMU"}, {8, "PCMA"}, {3, "GSM"}, {97, "G726"}, {9, "G722"}, {18, ""}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    record.audio_payload = row.payload;
    // Written on each pass so that the map of payload 97 is gone when payload 9 is shown.
    std::snprintf(record.audio_rtpmap, sizeof record.audio_rtpmap, "%s", row.payload == 97 ? "G726-32/8000" : "");
    actions_->SetCodecForLine(line(1));
    EXPECT_EQ(line(1).text(QStringLiteral("codec")), QString::fromLatin1(row.text));
  }
  line(2).setValue(QStringLiteral("x"), QStringLiteral("codec"));
  actions_->SetCodecForLine(line(2));
  EXPECT_EQ(line(2).text(QStringLiteral("codec")), QStringLiteral("x"));
}

}  // namespace
}  // namespace phone
