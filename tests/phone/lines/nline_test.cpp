// The call line: its transition table on a call slot and on the status line, the steps of a state change, the
// call timer on a test clock, the display of a pending line, messages, dialling, the account choice, number
// correction and the copy of a SIP event.
//
// Scenarios:
// - all 81 changes on slot 3 (only the table's are taken) and on slot 0 (all taken); the first change is unchecked;
// - 59 s show 0:59, 1 h 2 min 5 s show 1:02:05; the timer stops once the line is off;
// - a pending line with two waiting calls shows the longest-waiting call's names and "MWRingX" with its slot;
// - msg set on an Off line is dropped; canDial by slot and state;
// - the account's prefix goes before numbers longer than 4 characters, also a forwarded number;
// - the arrow keys walk the logged-in accounts; a missing account reads as empty texts;
// - a SIP event copied twice and freed: its clones are freed once (LeakSanitizer).
#include "phone/nline.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <array>
#include <cstdio>

#include "line_fakes.h"
#include "peers/sip_text.h"
#include "peers/temp_dir.h"
#include "phone/nline0.h"
#include "platform/user_defaults.h"
#include "running_stack.h"
#include "secret_service.h"
#include "support/notice_texts.h"

namespace phone {
namespace {

using phone_test::FakeButton;
using phone_test::FakeDaylite;
using phone_test::FakeLinesWindow;
using phone_test::FakeManager;

// Builds an account from its texts. Alias and prefix default to empty, which matters to the tests:
// without an alias the idle status shows the user, and without a prefix the dialled number gets
// nothing in front.
ServerPtr account(const char* user, const char* address, const char* alias = "", const char* prefix = "") {
  return NServer::ServerWithObject({{"user", user}, {"address", address}, {"alias", alias}, {"prefix", prefix}});
}

// The way from Off to each state on a call slot.
const std::array<QList<int>, 9> kPathFromOff = {{
    {},                                              // Off
    {LnStateReady},                                  // Ready
    {LnStateReady, LnStateDialing},                  // Dialing
    {LnStateRinging},                                // Ringing
    {LnStateReady, LnStateDialing, LnStateCalling},  // Calling
    {LnStateRinging, LnStateConnected},              // Connected
    {LnStateRinging, LnStateConnected, LnStateHolded},
    {LnStateRinging, LnStateConnected, LnStatePending},
    {LnStateRinging, LnStateConnected, LnStateHolded2},
}};

// The allowed changes, as pairs (from, to).
const QList<std::pair<int, int>> kAllowed = {{0, 1}, {0, 3}, {1, 0}, {1, 2}, {2, 0}, {2, 1}, {2, 3}, {2, 4}, {3, 0},
                                             {3, 5}, {4, 0}, {4, 5}, {5, 0}, {5, 6}, {5, 7}, {5, 8}, {6, 0}, {6, 5},
                                             {6, 8}, {7, 5}, {7, 6}, {7, 8}, {8, 0}, {8, 5}, {8, 6}};

// Gives each test a set of fakes, a settings file and a clock of its own. The lines are locals of
// the test bodies, so they are destroyed before the fakes that services_ points to.
class LineTest : public ::testing::Test {
 protected:
  LineTest() {
    platform_test::ensure_application();
    services_.manager = &manager_;
    services_.window = &window_;
    services_.daylite = &daylite_;
    services_.defaults = &defaults_;
    // The lambda reads clock_ anew at each call, so a test lets time pass by moving clock_ instead
    // of waiting.
    services_.now = [this] { return clock_; };
  }

  // Brings a line to a state by changes the table allows, for example Holded (6) by way of 3, 5
  // and 6. The line must be Off at the start, since each path begins there. A failed ASSERT leaves
  // only this helper, and the test itself goes on.
  void drive(NLine& line, int state) {
    for (int step : kPathFromOff[state]) ASSERT_TRUE(line.SetState(step, ServerPtr())) << step;
    ASSERT_EQ(line.State(), state);
  }

  // The folder must be declared before defaults_, whose initializer asks it for the path. In
  // reverse order of destruction the settings object also goes before its folder.
  peers::TempDir folder_{"tvx-line-"};
  platform::UserDefaults defaults_{QString::fromStdString((folder_.path() / "settings.json").string())};
  FakeManager manager_;
  FakeLinesWindow window_;
  FakeDaylite daylite_;
  QDateTime clock_ = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
  LineServices services_;
};

// Each pair gets a new line, because an accepted change would leave the next pair with the wrong
// starting state.
TEST_F(LineTest, CallSlotTakesOnlyTheTablesChanges) {
  for (int from = 0; from < 9; ++from) {
    for (int to = 0; to < 9; ++to) {
      NLine line(3, services_);
      drive(line, from);
      // Staying in the same state counts as accepted though the table does not list it. With the
      // 25 listed pairs that makes 34 of 81 accepted. Pending to Off is among the refused: a
      // pending line has to pass through another state first.
      const bool allowed = from == to || kAllowed.contains({from, to});
      EXPECT_EQ(line.SetState(to, ServerPtr()), allowed) << from << " to " << to;
      // A refused change must also leave the old state in place, not just return false.
      EXPECT_EQ(line.State(), allowed ? to : from) << from << " to " << to;
    }
  }
}

TEST_F(LineTest, StatusLineTakesEveryChange) {
  for (int from = 0; from < 9; ++from) {
    for (int to = 0; to < 9; ++to) {
      NLine0 line(services_);
      // The starting state is set in a single step, without drive, since slot 0 takes a jump such
      // as Off to Holded2 directly.
      ASSERT_TRUE(line.SetState(from, ServerPtr()));
      EXPECT_TRUE(line.SetState(to, ServerPtr())) << from << " to " << to;
      EXPECT_EQ(line.State(), to);
    }
  }
}

TEST_F(LineTest, StatesOutsideTheMachineAreRefused) {
  NLine line(2, services_);
  EXPECT_FALSE(line.SetState(9, ServerPtr()));
  EXPECT_FALSE(line.SetState(-1, ServerPtr()));
  EXPECT_EQ(line.State(), LnStateOff);
  EXPECT_EQ(NLine::StateName(9), "???");
  EXPECT_EQ(NLine::StateName(LnStateHolded2), "LnStateHolded2");
}

// No SetState is called here, so the values checked are those a line has straight after
// construction. The description ends in a space because the number after it is still empty.
TEST_F(LineTest, FirstChangeIsUncheckedAndLeavesTheLineOff) {
  NLine line(4, services_);
  EXPECT_EQ(line.State(), LnStateOff);
  EXPECT_EQ(line.valueForKey("internalAlign").toInt(), 1);
  EXPECT_EQ(line.valueForKey("dialColor").toInt(), static_cast<int>(LineColour::White));
  EXPECT_EQ(line.description(), "Line 4 State LnStateOff Number ");
}

TEST_F(LineTest, CallTimerShowsMinutesAndHours) {
  struct Case {
    qint64 seconds;
    const char* shown;
  };
  // The rows sit around the borders: 3599 s is still 59:59, while 3725 s is 3600 + 2 * 60 + 5 and
  // shows the hour. Leading minutes are not padded, but minutes after an hour are.
  const Case cases[] = {{0, "0:00"}, {59, "0:59"}, {61, "1:01"}, {3599, "59:59"}, {3725, "1:02:05"}};
  for (const Case& c : cases) {
    NLine line(1, services_);
    drive(line, LnStateConnected);
    EXPECT_TRUE(line.IsCallTimerRunning());
    // The clock moves only after the line is connected, so the difference is exactly the row's
    // seconds. It is not set back between rows: each new line takes its start time from wherever
    // the clock stands.
    clock_ = clock_.addSecs(c.seconds);
    line.ShowTime();
    EXPECT_EQ(line.text("time"), c.shown) << c.seconds;
  }
}

TEST_F(LineTest, CallTimerStopsOnceTheLineIsOff) {
  NLine line(1, services_);
  drive(line, LnStateConnected);
  ASSERT_TRUE(line.SetState(LnStateOff, ServerPtr()));
  EXPECT_TRUE(line.text("time").isEmpty());
  // One more tick comes before the check of the timer. Directly after the change to Off the test
  // only requires that the time text is empty.
  line.ShowTime();
  EXPECT_FALSE(line.IsCallTimerRunning());
}

TEST_F(LineTest, HoldAndResumeKeepTheCallsStartTime) {
  NLine line(1, services_);
  drive(line, LnStateHolded);
  const QDateTime started = line.CallStartTime();
  // The clock moves during the hold so that a start time taken anew on resume would be 30 s later
  // and fail the comparison.
  clock_ = clock_.addSecs(30);
  ASSERT_TRUE(line.SetState(LnStateConnected, ServerPtr()));
  EXPECT_EQ(line.CallStartTime(), started);
}

// Two calls ring on slots 3 and 4 while the line on slot 2 is in a call. The texts of the ringing
// lines carry their slot number, so each check tells which of them the pending line is showing.
TEST_F(LineTest, PendingLineShowsTheLongestWaitingCall) {
  NLine pending(2, services_);
  NLine first(3, services_);
  NLine second(4, services_);
  for (NLine* ringing : {&first, &second}) {
    drive(*ringing, LnStateRinging);
    ringing->setValue(QStringLiteral("Name %1").arg(ringing->Id()), "name1");
    ringing->setValue(QStringLiteral("Second %1").arg(ringing->Id()), "name2");
    ringing->setValue(QStringLiteral("Inner %1").arg(ringing->Id()), "internal");
  }
  drive(pending, LnStateConnected);
  pending.setValue("Own", "name1");
  // The signal is connected after the line's own texts are set, so the list holds only keys
  // announced by the changes to Pending that follow.
  QStringList announced;
  QObject::connect(&pending, &NLine::keyChanged, [&announced](const QString& key) { announced.append(key); });
  ASSERT_TRUE(pending.SetState(LnStatePending, &first));
  // The line is already Pending here; the call adds a second waiting line behind the first, which
  // therefore stays the one displayed.
  pending.SetState(LnStatePending, &second);
  EXPECT_TRUE(announced.contains("name1") && announced.contains("internalAlign"));
  EXPECT_EQ(pending.RingingLine(), &first);
  EXPECT_EQ(pending.text("name1"), "Name 3");
  EXPECT_EQ(pending.text("name2"), "Second 3");
  EXPECT_EQ(pending.text("internal"), "Inner 3");
  EXPECT_EQ(pending.text("status"), platform::TextFor(NoticeTexts(), "MWRingX").arg(3));
  EXPECT_EQ(pending.text("statusImage"), "CallIn");

  // Takes the first line out of the waiting ones. Its own state is still Ringing, so it is this
  // call that moves the display on to slot 4, not a look at the line's state.
  pending.PendingLineChangedState(&first);
  EXPECT_EQ(pending.text("name1"), "Name 4");
  EXPECT_EQ(pending.State(), LnStatePending);
  // With the last waiting line gone the pending line returns to Connected by itself. Its own name
  // was only covered by the caller's, not overwritten, and shows again.
  pending.PendingLineChangedState(&second);
  EXPECT_EQ(pending.State(), LnStateConnected);
  EXPECT_EQ(pending.text("name1"), "Own");
}

// The name is known to the fake before the line gets it. The flag is read once the only waiting
// line has gone and the line has left Pending; the later change to Off must hand the same name
// back exactly once.
TEST_F(LineTest, DayliteNameIsCheckedWhenLeavingPendingAndForgottenWhenOff) {
  daylite_.names = {"Ann Daylite"};
  NLine line(1, services_);
  NLine ringing(2, services_);
  drive(line, LnStateConnected);
  line.setValue("Ann Daylite", "name1");
  drive(ringing, LnStateRinging);
  ASSERT_TRUE(line.SetState(LnStatePending, &ringing));
  line.PendingLineChangedState(&ringing);
  EXPECT_TRUE(line.valueForKey("isDaylite").toBool());
  ASSERT_TRUE(line.SetState(LnStateOff, ServerPtr()));
  EXPECT_EQ(daylite_.removed, QStringList{"Ann Daylite"});
}

// The same text is dropped while the line is Off, kept while it is Ready, and cleared by the
// change back to Off, so no old message shows up in the next call.
TEST_F(LineTest, MessageOnAnOffLineIsDropped) {
  NLine line(1, services_);
  line.setMsg("403 Forbidden");
  EXPECT_TRUE(line.msg().isEmpty());
  drive(line, LnStateReady);
  line.setMsg("403 Forbidden");
  EXPECT_EQ(line.msg(), "403 Forbidden");
  ASSERT_TRUE(line.SetState(LnStateOff, ServerPtr()));
  EXPECT_TRUE(line.msg().isEmpty());
}

TEST_F(LineTest, CanDialOnCallSlotsWhileReadyDialingOrConnected) {
  for (int state = 0; state < 9; ++state) {
    NLine call_line(5, services_);
    drive(call_line, state);
    const bool dial = state == LnStateReady || state == LnStateDialing || state == LnStateConnected;
    EXPECT_EQ(call_line.canDial(), dial) << state;
    NLine0 status_line(services_);
    // The status line reaches each state in one step and still never allows dialling, so the slot
    // decides before the state does.
    status_line.SetState(state, ServerPtr());
    EXPECT_FALSE(status_line.canDial()) << state;
  }
}

// The prefix is added on the change to Calling, when the account is known. "(030) 123-45" is
// corrected to "03012345" and becomes "003012345" with prefix 0. If a forwarded number is set, it
// alone gets the prefix, and the dial text keeps even its space.
TEST_F(LineTest, PrefixGoesBeforeLongNumbersAndForwardedOnes) {
  struct Case {
    const char* dial;
    const char* forward;
    const char* prefix;
    const char* dial_after;
    const char* forward_after;
  };
  const Case cases[] = {
      {"(030) 123-45", "", "0", "003012345", ""},              // corrected, then prefixed
      {"1234", "", "0", "1234", ""},                           // 4 characters take no prefix
      {"030 12345", "", "", "03012345", ""},                   // no prefix set
      {"030 12345", "555 123", "9", "030 12345", "9555 123"},  // the forwarded number, as it stands
  };
  for (const Case& c : cases) {
    NLine line(2, services_);
    const ServerPtr server = account("alice", "sip.test", "", c.prefix);
    manager_.logged = {server};
    drive(line, LnStateDialing);
    // The text is set directly rather than typed through AddToDial, so it arrives uncorrected and
    // the line's state is not touched.
    line.setValue(QString::fromUtf8(c.dial), "dial");
    line.setPCallForward(QString::fromUtf8(c.forward));
    ASSERT_TRUE(line.SetState(LnStateCalling, server));
    EXPECT_EQ(line.text("dial"), c.dial_after) << c.dial;
    EXPECT_EQ(line.pCallForward(), c.forward_after) << c.dial;
    EXPECT_EQ(line.text("internal"), "sip.test");
    EXPECT_EQ(line.text("statusImage"), "CallOut");
  }
}

// The dial text goes "7", "78", "7", empty. Only the first digit and the removal of the last one
// change the state; removing from an empty text leaves the line Ready.
TEST_F(LineTest, DialTextMovesBetweenReadyAndDialing) {
  NLine line(1, services_);
  drive(line, LnStateReady);
  line.AddToDial('7');
  EXPECT_EQ(line.State(), LnStateDialing);
  EXPECT_TRUE(line.valueForKey("isDialing").toBool());
  EXPECT_EQ(line.valueForKey("dialColor").toInt(), static_cast<int>(LineColour::Grey));
  line.AddToDial('8');
  line.RemoveOneFromDial();
  EXPECT_EQ(line.State(), LnStateDialing);
  line.RemoveOneFromDial();
  EXPECT_EQ(line.State(), LnStateReady);
  EXPECT_FALSE(line.valueForKey("isDialing").toBool());
  line.RemoveOneFromDial();
  EXPECT_EQ(line.State(), LnStateReady);
}

// In a connected call the typed digit must not alter the number that was dialled, so it is
// collected in the internal text and the state stays Connected.
TEST_F(LineTest, DigitsTypedDuringACallGoToTheInnerText) {
  NLine line(1, services_);
  drive(line, LnStateConnected);
  line.setValue("555", "dial");
  line.AddToDial('1');
  EXPECT_EQ(line.text("internal"), "1");
  EXPECT_EQ(line.text("dial"), "555");
  EXPECT_EQ(line.State(), LnStateConnected);
}

TEST_F(LineTest, ArrowKeysWalkTheLoggedInAccounts) {
  const ServerList logged = {account("a", "a.test"), account("b", "b.test"), account("c", "c.test")};
  struct Case {
    int start;  // -1: an account outside the list
    int key;
    int chosen;
  };
  // Both ends wrap: down from the last account leads to the first, up from the first to the last.
  // An account that is no longer in the list leads to the first with either key. Key 0 keeps a
  // listed account and otherwise also takes the first.
  const Case cases[] = {{0, NLine::kKeyDown, 1},
                        {2, NLine::kKeyDown, 0},
                        {-1, NLine::kKeyDown, 0},
                        {0, NLine::kKeyUp, 2},
                        {1, NLine::kKeyUp, 0},
                        {-1, NLine::kKeyUp, 0},
                        {1, 0, 1},
                        {-1, 0, 0}};
  for (const Case& c : cases) {
    NLine line(1, services_);
    // The start is planted by offering the line a single account to settle on; only then does the
    // manager get the real list. For -1 that account is one the real list lacks.
    manager_.logged = c.start < 0 ? ServerList{account("z", "z.test")} : ServerList{logged[c.start]};
    line.ChangeServer(0, false);
    manager_.logged = logged;
    line.ChangeServer(c.key, true);
    EXPECT_EQ(line.Server(), logged[c.chosen]) << c.start << " " << c.key;
    EXPECT_EQ(line.text("internal"), logged[c.chosen]->text("address"));
  }
}

// With nobody logged in the status asks for a login in red. The number in the later texts stays 2
// while the account changes, so it is the count of accounts and not a position. The first account
// shows its alias, the second has none and shows its user.
TEST_F(LineTest, IdleStatusNamesTheAccountOrAsksToLogIn) {
  NLine line(1, services_);
  line.SetIdleStatus();
  EXPECT_EQ(line.text("status"), platform::TextFor(NoticeTexts(), "MWLogAs"));
  EXPECT_EQ(line.valueForKey("statusColor").toInt(), static_cast<int>(LineColour::Red));
  manager_.logged = {account("alice", "a.test", "Work"), account("bob", "b.test")};
  line.ChangeServer(0, false);
  EXPECT_EQ(line.text("status"), platform::TextFor(NoticeTexts(), "MWRegAs").arg(2).arg("Work"));
  line.ChangeServer(NLine::kKeyDown, false);
  EXPECT_EQ(line.text("status"), platform::TextFor(NoticeTexts(), "MWRegAs").arg(2).arg("bob"));
  EXPECT_EQ(line.valueForKey("statusColor").toInt(), static_cast<int>(LineColour::Amber));
}

// An address is refused with no account logged in, when it is empty and when no account has it. On
// a match the line takes the very object from the manager's list.
TEST_F(LineTest, AccountIsTakenOnlyWhenLoggedIn) {
  NLine line(1, services_);
  EXPECT_FALSE(line.SetServerIfLogged("b.test", false));
  manager_.logged = {account("a", "a.test"), account("b", "b.test")};
  EXPECT_FALSE(line.SetServerIfLogged("", false));
  EXPECT_FALSE(line.SetServerIfLogged("c.test", false));
  EXPECT_TRUE(line.SetServerIfLogged("b.test", false));
  EXPECT_EQ(line.Server(), manager_.logged[1]);
}

// The return value tells whether the line has a call, not whether selecting worked: an idle line
// answers false although it goes from Off to Ready and presses its button. Unselecting turns a
// Ready line Off again but leaves a connected call as it is.
TEST_F(LineTest, SelectAndUnselectPressTheButton) {
  NLine line(1, services_);
  FakeButton button(1);
  line.SetButton(&button);
  EXPECT_FALSE(line.Select());
  EXPECT_TRUE(button.pressed);
  EXPECT_EQ(line.State(), LnStateReady);
  EXPECT_EQ(button.image, "L1S6");
  EXPECT_FALSE(line.Select());
  EXPECT_FALSE(line.Unselect());
  EXPECT_EQ(line.State(), LnStateOff);
  EXPECT_EQ(button.image, "L1S1");

  // The Unselect above has put the line back to Off, which drive needs as its starting point.
  drive(line, LnStateConnected);
  EXPECT_TRUE(line.Select());
  EXPECT_TRUE(line.Unselect());
  EXPECT_EQ(line.State(), LnStateConnected);
}

TEST_F(LineTest, LeavingRingingCancelsTheAttentionRequest) {
  NLine line(1, services_);
  drive(line, LnStateRinging);
  // A new line already has alignment 1, so a different value is set first; otherwise the check
  // below could not show that leaving Ringing resets it.
  line.setValue(2, "internalAlign");
  ASSERT_TRUE(line.SetState(LnStateConnected, ServerPtr()));
  EXPECT_EQ(window_.attention_cancels, 1);
  EXPECT_EQ(line.valueForKey("internalAlign").toInt(), 1);
  EXPECT_TRUE(line.text("statusImage").isEmpty());
}

TEST_F(LineTest, ConnectionTypeSetsItsPicturesAndTheVideoFlag) {
  // Only type 0 is no video call; the desktop and window types set the flag just as the camera
  // does.
  const std::pair<int, const char*> cases[] = {
      {0, "ct_sound_32px_on"}, {1, "ct_camera_32px_on"}, {2, "ct_desktop_32px_on"}, {3, "ct_window_32px_on"}};
  for (const auto& [type, picture] : cases) {
    NLine line(1, services_);
    line.SetConnectionType(type);
    EXPECT_EQ(line.text("connectionTypeImage"), picture);
    EXPECT_EQ(line.text("connectionTypeImageAlternate"), picture);
    EXPECT_EQ(line.valueForKey("isVideoCall").toBool(), type != 0);
    EXPECT_EQ(line.GetConnectionType(), type);
  }
}

// A parsed message, freed with the holder.
struct Parsed {
  // The holder owns the message; the event in the test only borrows the pointer. A parse error is
  // reported without leaving the constructor, so the message is still freed at the end.
  explicit Parsed(const std::string& text) {
    osip_message_init(&message);
    EXPECT_EQ(osip_message_parse(message, text.data(), text.size()), 0);
  }
  ~Parsed() { osip_message_free(message); }
  osip_message_t* message = nullptr;
};

TEST_F(LineTest, EventCopyClonesItsMessagesAndFreesThemOnce) {
  // The stack comes first because parsing needs its parser, and being declared first it is also
  // destroyed last, after the line and both messages.
  phone_test::RunningStack stack;  // the stack's parser
  const std::string invite = peers::sip_message({"INVITE sip:bob@127.0.0.1 SIP/2.0",
                                                 "Via: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bKe", "From: <sip:a@h>;tag=1",
                                                 "To: <sip:bob@127.0.0.1>", "Call-ID: e@127.0.0.1", "CSeq: 1 INVITE"});
  const std::string ringing =
      peers::sip_message({"SIP/2.0 180 Ringing", "Via: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bKe", "From: <sip:a@h>;tag=1",
                          "To: <sip:bob@127.0.0.1>;tag=2", "Call-ID: e@127.0.0.1", "CSeq: 1 INVITE"});
  Parsed request(invite);
  Parsed response(ringing);
  // The braces set all fields to zero, so ack stays null unless assigned and the copy's ack can be
  // expected to be null too.
  sipua::sipua_event event{};
  event.type = 7;
  std::snprintf(event.textinfo, sizeof event.textinfo, "%s", "Ringing");
  event.request = request.message;
  event.response = response.message;
  event.cid = 4;
  event.did = 9;

  NLine line(1, services_);
  line.SetTempLastEvent(event);
  event.cid = 5;
  // The second copy replaces the first, whose clones must be freed at this point or they would
  // leak. The changed cid, 5 instead of 4, shows which copy is held.
  line.SetTempLastEvent(event);
  // This is a reference to the line's own event, so the checks after FreeTempEvent see its
  // pointers become null.
  const sipua::sipua_event& copy = line.LastTempEvent();
  EXPECT_EQ(copy.cid, 5);
  EXPECT_EQ(copy.did, 9);
  EXPECT_STREQ(copy.textinfo, "Ringing");
  ASSERT_NE(copy.request, nullptr);
  EXPECT_NE(copy.request, request.message);
  EXPECT_STREQ(copy.request->sip_method, "INVITE");
  ASSERT_NE(copy.response, nullptr);
  EXPECT_EQ(copy.response->status_code, 180);
  EXPECT_EQ(copy.ack, nullptr);
  line.FreeTempEvent();
  EXPECT_EQ(copy.request, nullptr);
  EXPECT_EQ(copy.response, nullptr);
  // Freeing again right away must cope with the null pointers left by the first call.
  line.FreeTempEvent();
  // The line is destroyed before the two holders, so it frees its clones while the originals still
  // exist, and the holders then free those.
  line.SetTempLastEvent(event);  // freed by the line's end
}

// The line gets as far as Calling with an empty account at every step, so the code that fills in
// address and prefix must do without one.
TEST_F(LineTest, MissingAccountReadsAsEmptyTexts) {
  NLine line(1, services_);
  drive(line, LnStateCalling);
  EXPECT_TRUE(line.text("internal").isEmpty());
  EXPECT_EQ(line.Server(), nullptr);
}

}  // namespace
}  // namespace phone
