// The call lines controller on a faked SIP manager and main window, with a real history over a settings file.
//
// Scenarios:
// - with no account logged in the buttons do nothing; a button selects its line alone, pressing it again leaves
//   index 0; the selected line held by the peer stays selected; the keypad or call view follows the first line;
// - conference mode adds call lines to the selection, turning it on takes every held line, a line without a call
//   ends it; a selected call line is held or resumed through the manager in line order, a ringing one answered;
// - a call ringing while a line is connected and selected, while nothing is selected, or while the selected line is
//   held (refused, the call stays queued);
// - answered and missed rows and the call's duration; NumberOfCalls leaves out Calling; a message with a clear
//   counter of 3 goes on the fourth tick, and the ticks run only while a countdown does;
// - GetReferLine by the Referred-By text; a pending line whose own call closes goes off and its waiting call rings
//   on the status line;
// - the dial field's text goes to the selected call line, never the status line; PutLineToOffState deselects a
//   pressed call line only;
// - the item model of the lines passes QAbstractItemModelTester while lines change.
#include "phone/nlines.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <array>
#include <memory>

#include "line_fakes.h"
#include "peers/temp_dir.h"
#include "phone/ncalls.h"
#include "platform/user_defaults.h"
#include "secret_service.h"
#include "support/notice_texts.h"

namespace phone {
namespace {

using phone_test::FakeButton;
using phone_test::FakeHistoryWindow;
using phone_test::FakeLinesWindow;
using phone_test::FakeManager;

// Each test gets a fresh controller over fakes that record what is asked of them, while NCalls is
// real and writes into a temporary folder. Members are built in the order declared and destroyed
// in reverse, so the folder exists before the settings file that lies in it, and lines_ goes
// before the history, manager and window whose addresses it was given.
class LinesTest : public ::testing::Test {
 protected:
  LinesTest() {
    platform_test::ensure_application();
    // The account is put in before a button can be pressed, because presses are refused while the
    // manager's list is empty. Tests that need the refused case clear the list themselves.
    manager_.logged = {NServer::ServerWithObject({{"user", "alice"}, {"address", "a.test"}})};
    LineServices services;
    services.manager = &manager_;
    services.window = &window_;
    lines_ = std::make_unique<NLines>(services, &calls_);
    // Tags 0 to 5 are the slots of the lines, with 0 as the status line. Tag 6 has no line behind
    // it, so it is kept out of the image call and handed over as the conference button after the
    // loop.
    for (int tag = 0; tag <= 6; ++tag) {
      buttons_[static_cast<size_t>(tag)] = std::make_unique<FakeButton>(tag);
      if (tag < 6) lines_->GetImageForLineButton(button(tag));
    }
    lines_->SetConferenceButton(&button(6));
  }

  FakeButton& button(int tag) { return *buttons_[static_cast<size_t>(tag)]; }
  NLine& line(int slot) { return *lines_->line(slot); }
  bool press(int tag) { return lines_->AnimButtonPressed(button(tag)); }

  // An incoming call on the line, with its history row.
  RowPtr ring(int slot) {
    // The slot ends the number, so slot 3 gives "103" and rows of different lines can be told
    // apart.
    auto row = std::make_shared<NCRow>("Caller", QStringLiteral("10%1").arg(slot), "a.test", "", "Work");
    // The row goes onto the line before the line rings, so it is already there when the call is
    // answered or ends. The history tests compare this same pointer with the rows filed under
    // Answered and Missed.
    line(slot).SetTempLastCall(row);
    EXPECT_TRUE(lines_->SetState(LnStateRinging, ServerPtr(), line(slot)));
    return row;
  }
  // A call line connected and selected.
  void connect_selected(int slot) {
    // No button is pressed here: reaching Connected is enough to make the line the only selected
    // one. A failed ASSERT leaves just this helper, and the calling test runs on.
    ring(slot);
    ASSERT_TRUE(lines_->SetState(LnStateConnected, ServerPtr(), line(slot)));
    ASSERT_EQ(lines_->SelectedLines(), QList<int>{slot});
  }

  peers::TempDir folder_{"tvx-lines-"};
  platform::UserDefaults defaults_{QString::fromStdString((folder_.path() / "settings.json").string())};
  FakeHistoryWindow history_window_;
  NCalls calls_{defaults_, &history_window_, nullptr};
  FakeManager manager_;
  FakeLinesWindow window_;
  std::unique_ptr<NLines> lines_;
  std::array<std::unique_ptr<FakeButton>, 7> buttons_;
};

TEST_F(LinesTest, StartsOnTheStatusLineAndListsForLoggingChanges) {
  EXPECT_EQ(lines_->SelectedLines(), QList<int>{0});
  EXPECT_EQ(NLines::CurrentLine0(), lines_->line0());
  EXPECT_EQ(manager_.observers.size(), 2);
  EXPECT_EQ(lines_->Tab(), 0);
}

TEST_F(LinesTest, ButtonsDoNothingWithNoAccountLoggedIn) {
  // The list is emptied after the controller was built and without a notification, so the refusal
  // rests on what the manager reports at the moment of the press.
  manager_.logged.clear();
  EXPECT_FALSE(press(2));
  EXPECT_FALSE(press(NLines::kConferenceButtonTag));
  EXPECT_EQ(lines_->SelectedLines(), QList<int>{0});
}

TEST_F(LinesTest, ButtonSelectsItsLineAloneAndAgainLeavesIt) {
  EXPECT_TRUE(press(2));
  EXPECT_EQ(lines_->SelectedLines(), QList<int>{2});
  EXPECT_EQ(line(2).State(), LnStateReady);
  EXPECT_TRUE(button(2).pressed);
  EXPECT_EQ(window_.views, QList<int>{1});
  EXPECT_TRUE(press(3));
  EXPECT_EQ(lines_->SelectedLines(), QList<int>{3});
  // Leaving a line that has no call takes it from Ready back to Off, so an idle line is Ready only
  // while it is selected.
  EXPECT_EQ(line(2).State(), LnStateOff);
  EXPECT_FALSE(button(2).pressed);
  EXPECT_TRUE(press(3));
  EXPECT_EQ(lines_->SelectedLines(), QList<int>{0});
  EXPECT_EQ(line(3).State(), LnStateOff);
  EXPECT_EQ(lines_->CurrentLine(), lines_->line0());
}

TEST_F(LinesTest, LineHeldByThePeerStaysSelected) {
  connect_selected(1);
  ASSERT_TRUE(lines_->SetState(LnStateHolded2, ServerPtr(), line(1)));
  // Drops whatever was recorded while the call was set up, so that the empty list below speaks for
  // the press alone.
  manager_.actions.clear();
  EXPECT_TRUE(press(1));
  EXPECT_EQ(lines_->SelectedLines(), QList<int>{1});
  EXPECT_TRUE(manager_.actions.isEmpty());
}

TEST_F(LinesTest, SelectingAnotherLineHoldsTheCallThroughTheManager) {
  connect_selected(1);
  manager_.actions.clear();
  press(2);
  EXPECT_EQ(manager_.actions, (QList<std::pair<QString, int>>{{"press", 1}}));
  press(1);
  EXPECT_EQ(manager_.actions, (QList<std::pair<QString, int>>{{"press", 1}, {"press", 1}}));
}

TEST_F(LinesTest, SelectingARingingLineAnswersIt) {
  ring(4);
  manager_.actions.clear();
  press(4);
  // The order matters: the line is pressed first and the call accepted after it. No view is asked
  // for on this path, unlike the selection of an idle line.
  EXPECT_EQ(manager_.actions, (QList<std::pair<QString, int>>{{"press", 4}, {"accept", 4}}));
  EXPECT_TRUE(window_.views.isEmpty());
}

TEST_F(LinesTest, ConferenceTakesHeldLinesAndEndsWithALineWithoutACall) {
  connect_selected(1);
  ASSERT_TRUE(lines_->SetState(LnStateHolded, ServerPtr(), line(1)));
  ring(2);
  ASSERT_TRUE(lines_->SetState(LnStateConnected, ServerPtr(), line(2)));
  ASSERT_EQ(lines_->SelectedLines(), QList<int>{2});
  line(2).setValue("Bob", "name1");
  line(1).setValue("Ann", "name1");

  EXPECT_TRUE(press(NLines::kConferenceButtonTag));
  EXPECT_TRUE(lines_->Conference());
  EXPECT_TRUE(button(6).pressed);
  EXPECT_EQ(lines_->SelectedLines(), (QList<int>{1, 2}));
  EXPECT_EQ(lines_->Tab(), 1);
  EXPECT_EQ(lines_->conferenceValue("name1").toString(), "1. Ann");
  EXPECT_EQ(lines_->conferenceValue("name2").toString(), "2. Bob");
  EXPECT_EQ(lines_->conferenceValue("lines").toList(), (QVariantList{1, 2}));
  // The time is set after the conference began and still shows under "time2", so values are not
  // frozen when the conference starts.
  line(2).setValue("0:42", "time");
  EXPECT_EQ(lines_->conferenceValue("time2").toString(), "0:42");

  press(3);
  EXPECT_FALSE(lines_->Conference());
  EXPECT_EQ(lines_->SelectedLines(), QList<int>{3});
  EXPECT_EQ(lines_->Tab(), 0);
}

TEST_F(LinesTest, ConferenceHangUpEndsEverySelectedLine) {
  connect_selected(1);
  ring(2);
  ASSERT_TRUE(lines_->SetState(LnStateConnected, ServerPtr(), line(2)));
  press(NLines::kConferenceButtonTag);
  press(1);
  ASSERT_EQ(lines_->SelectedLines(), (QList<int>{1, 2}));
  lines_->HangUpConference();
  EXPECT_EQ(manager_.hung_up, (QList<int>{1, 2}));
  EXPECT_EQ(line(1).State(), LnStateOff);
  EXPECT_EQ(line(2).State(), LnStateOff);
  EXPECT_FALSE(lines_->Conference());
  EXPECT_EQ(lines_->SelectedLines(), QList<int>{0});
}

TEST_F(LinesTest, IncomingCallWaitsOnTheSelectedConnectedLine) {
  connect_selected(2);
  window_.notices = 0;
  ring(3);
  EXPECT_EQ(line(2).State(), LnStatePending);
  EXPECT_EQ(line(2).RingingLine(), &line(3));
  EXPECT_EQ(window_.notices, 1);
  EXPECT_EQ(lines_->NumberOfCalls(), 2);
}

TEST_F(LinesTest, IncomingCallWithNothingSelectedWaitsOnTheStatusLine) {
  ring(3);
  EXPECT_EQ(lines_->line0()->State(), LnStatePending);
  EXPECT_EQ(lines_->line0()->RingingLine(), &line(3));
  press(1);  // a line without a call, selected and then
  press(1);  // left again
  ring(4);
  EXPECT_EQ(lines_->line0()->RingingLine(), &line(3));
  EXPECT_EQ(lines_->line0()->PendingLines().size(), 2);
}

TEST_F(LinesTest, IncomingCallWhileAnIdleLineIsSelectedWaitsOnTheStatusLine) {
  press(1);
  ASSERT_EQ(line(1).State(), LnStateReady);
  ring(3);
  // An idle selected line does not keep its place when a call comes in: the selection falls back
  // to the status line, which holds the waiting call.
  EXPECT_EQ(lines_->SelectedLines(), QList<int>{0});
  EXPECT_EQ(line(1).State(), LnStateOff);
  EXPECT_EQ(lines_->line0()->RingingLine(), &line(3));
}

TEST_F(LinesTest, IncomingCallOnAHeldSelectedLineStaysQueued) {
  for (int held : {LnStateHolded, LnStateHolded2}) {
    connect_selected(1);
    ASSERT_TRUE(lines_->SetState(held, ServerPtr(), line(1)));
    ring(2);
    EXPECT_EQ(line(1).State(), held);
    EXPECT_EQ(line(1).RingingLine(), &line(2));
    ASSERT_TRUE(lines_->SetState(LnStateOff, ServerPtr(), line(2)));
    ASSERT_TRUE(lines_->SetState(LnStateOff, ServerPtr(), line(1)));
  }
}

TEST_F(LinesTest, AnsweredCallIsFiledWithItsDuration) {
  const RowPtr row = ring(1);
  ASSERT_TRUE(lines_->SetState(LnStateConnected, ServerPtr(), line(1)));
  ASSERT_EQ(calls_.Rows(NCalls::Answered), QList<RowPtr>{row});
  // The row is filed on answering but stays attached to the line, because the duration is known
  // only at the end of the call.
  EXPECT_EQ(line(1).LastTempCall(), row);
  EXPECT_EQ(lines_->SelectedLines(), QList<int>{1});
  // The duration is taken from the line's "time" text when the line goes off, so the text has to
  // be set before that.
  line(1).setValue("2:05", "time");
  ASSERT_TRUE(lines_->SetState(LnStateOff, ServerPtr(), line(1)));
  EXPECT_EQ(row->iDuration, "2:05");
  EXPECT_EQ(line(1).LastTempCall(), nullptr);
  EXPECT_EQ(lines_->SelectedLines(), QList<int>{0});
  EXPECT_EQ(manager_.local_removals, 1);
  // Written at once.
  const QVariantList stored = defaults_.dictionary("Calls").value("Answered").toList();
  // One entry shows that hanging up completed the row already filed and did not add a second one.
  ASSERT_EQ(stored.size(), 1);
  EXPECT_EQ(stored[0].toMap().value("Duration").toString(), "2:05");
}

TEST_F(LinesTest, RingingCallThatEndsIsFiledAsMissed) {
  const RowPtr row = ring(1);
  ASSERT_TRUE(lines_->SetState(LnStateOff, ServerPtr(), line(1)));
  EXPECT_EQ(calls_.Rows(NCalls::Missed), QList<RowPtr>{row});
  EXPECT_TRUE(calls_.Rows(NCalls::Answered).isEmpty());
  EXPECT_EQ(line(1).LastTempCall(), nullptr);
  EXPECT_EQ(history_window_.dock, HistoryWindow::kMissedCallsBit);
  EXPECT_EQ(lines_->line0()->State(), LnStateOff);
}

TEST_F(LinesTest, NumberOfCallsLeavesOutCalling) {
  press(1);
  line(1).AddToDial('5');
  ASSERT_TRUE(lines_->SetState(LnStateCalling, ServerPtr(), line(1)));
  EXPECT_EQ(lines_->NumberOfCalls(), 0);
  ring(2);
  EXPECT_EQ(lines_->NumberOfCalls(), 1);
  ASSERT_TRUE(lines_->SetState(LnStateConnected, ServerPtr(), line(1)));
  EXPECT_EQ(lines_->NumberOfCalls(), 2);
}

TEST_F(LinesTest, MessageWithClearCounterThreeGoesOnTheFourthTickAndTheTicksStopAfterTheLastCountdown) {
  // At rest nothing ticks.
  EXPECT_FALSE(lines_->ClearCountdownActive());
  press(1);
  line(1).setMsg("486 Busy Here");
  line(1).SetTimeToClear(3);
  line(2).SetTimeToClear(1);
  EXPECT_TRUE(lines_->ClearCountdownActive());
  for (int tick = 1; tick <= 3; ++tick) {
    // The tick is called directly, so the test neither waits for the timer nor depends on its
    // interval.
    lines_->ClearTimer();
    EXPECT_EQ(line(1).msg(), "486 Busy Here") << tick;
    EXPECT_TRUE(lines_->ClearCountdownActive()) << tick;
  }
  EXPECT_EQ(line(2).TimeToClear(), -1);
  lines_->ClearTimer();
  EXPECT_TRUE(line(1).msg().isEmpty());
  EXPECT_EQ(line(1).TimeToClear(), -1);
  EXPECT_FALSE(lines_->ClearCountdownActive());
}

TEST_F(LinesTest, ReferLineIsTheHeldOrSelectedCallOfTheReferrer) {
  connect_selected(1);
  line(1).setValue("bob", "refUser");
  line(1).setValue("b.test", "refHost");
  ring(2);
  ASSERT_TRUE(lines_->SetState(LnStateConnected, ServerPtr(), line(2)));  // line 1 left, held by the manager
  ASSERT_TRUE(lines_->SetState(LnStateHolded, ServerPtr(), line(1)));
  struct Case {
    const char* referred_by;
    NLine* found;
  };
  const Case cases[] = {{"<sip:bob@b.test>", &line(1)},
                        {"<sip:bob@c.test>", nullptr},
                        {"<sip:b.test@bob>", nullptr},
                        {"<sip:bobb.test>", nullptr},
                        {"", nullptr}};
  for (const Case& c : cases) EXPECT_EQ(lines_->GetReferLine(c.referred_by), c.found) << c.referred_by;
  line(2).setValue("carol", "refUser");
  line(2).setValue("c.test", "refHost");
  EXPECT_EQ(lines_->GetReferLine("<sip:carol@c.test>"), &line(2));
  lines_->SelectLine(line(2));  // no longer selected
  EXPECT_EQ(lines_->GetReferLine("<sip:carol@c.test>"), nullptr);
}

TEST_F(LinesTest, PendingLineWhoseCallClosesGoesOffAndItsCallRingsAgain) {
  connect_selected(2);
  ring(3);
  ASSERT_EQ(line(2).State(), LnStatePending);
  EXPECT_TRUE(lines_->SetState(LnStateOff, ServerPtr(), line(2)));
  EXPECT_EQ(line(2).State(), LnStateOff);
  EXPECT_TRUE(line(2).PendingLines().isEmpty());
  EXPECT_EQ(line(3).State(), LnStateRinging);
  EXPECT_EQ(lines_->line0()->State(), LnStatePending);
  EXPECT_EQ(lines_->line0()->RingingLine(), &line(3));
  EXPECT_EQ(manager_.local_removals, 1);
}

TEST_F(LinesTest, FreeAndDialLines) {
  EXPECT_EQ(lines_->GetFreeLine(), &line(1));
  EXPECT_EQ(lines_->GetDialLine(), &line(1));
  EXPECT_EQ(lines_->SelectedLines(), QList<int>{1});
  EXPECT_EQ(line(1).State(), LnStateReady);
  EXPECT_EQ(lines_->GetDialLine(), &line(1));
}

TEST_F(LinesTest, TheDialFieldsTextGoesToTheSelectedCallLine) {
  window_.dial_text = "12";
  lines_->controlTextDidChange();
  // The backspace button follows the text in the field even when no line takes that text.
  EXPECT_FALSE(window_.backspace_hidden);
  EXPECT_EQ(lines_->line0()->valueForKey("dial").toString(), "") << "the status line takes no dial text";

  ASSERT_TRUE(press(2));
  lines_->controlTextDidChange();
  EXPECT_EQ(line(2).valueForKey("dial").toString(), "12");
  EXPECT_EQ(line(2).State(), LnStateDialing);

  window_.dial_text.clear();
  lines_->controlTextDidChange();
  EXPECT_TRUE(window_.backspace_hidden);
  EXPECT_EQ(line(2).State(), LnStateReady);
}

TEST_F(LinesTest, PutLineToOffStateDeselectsOnlyAPressedCallLine) {
  ASSERT_TRUE(press(2));
  line(3).PutLineToOffState(*lines_);
  EXPECT_EQ(lines_->SelectedLines(), QList<int>{2}) << "line 3's button is not pressed";
  line(2).PutLineToOffState(*lines_);
  EXPECT_EQ(lines_->SelectedLines(), QList<int>{0});
  EXPECT_FALSE(button(2).pressed);
  EXPECT_EQ(line(2).State(), LnStateOff);
}

TEST_F(LinesTest, CallerNamesKeepTheForwardLabelAndShowTheAccount) {
  ring(1);
  lines_->SetCallerName1("<b>Eve</b>", "+49 30 1", line(1));
  EXPECT_EQ(line(1).text("name1"), "<b>Eve</b>");
  // "Work" is the last argument ring() gives the history row, so the label comes from the call's
  // row and not from the arguments of SetCallerName1.
  EXPECT_EQ(line(1).text("internal"), "> Work <");
  EXPECT_EQ(line(1).valueForKey("internalAlign").toInt(), 2);
  EXPECT_TRUE(LinesModel::PeerTextRoles().contains(LinesModel::RoleOfKey("name1")));
  // Once "name1" holds the forwarding label, a later caller name leaves it alone, while the number
  // still goes to "name2".
  line(1).setValue(platform::TextFor(NoticeTexts(), "CallFwd"), "name1");
  lines_->SetCallerName1("Mallory", "+49 30 2", line(1));
  EXPECT_EQ(line(1).text("name1"), platform::TextFor(NoticeTexts(), "CallFwd"));
  EXPECT_EQ(line(1).text("name2"), "+49 30 2");
}

TEST_F(LinesTest, StatusLineFollowsRegistrationAndLogging) {
  manager_.logged.clear();
  const ServerPtr server = NServer::ServerWithObject({{"user", "bob"}, {"address", "b.test"}});
  // The second argument drives the display: 1 puts the status line into Calling with the server's
  // address in its message, and the 0 given below ends that.
  lines_->RegisteringStartedNotification(server, 1);
  EXPECT_TRUE(lines_->ConnectionImageShown());
  EXPECT_EQ(lines_->line0()->State(), LnStateCalling);
  EXPECT_TRUE(lines_->line0()->msg().contains("b.test"));
  manager_.logged = {server};
  // The fake's list was changed by hand, so the test delivers the logging notice itself, to the
  // status line and to the controller.
  lines_->line0()->LoggingChangeNotification();
  lines_->LoggingChangeNotification();
  lines_->RegisteringStartedNotification(server, 0);
  EXPECT_FALSE(lines_->ConnectionImageShown());
  EXPECT_EQ(lines_->line0()->State(), LnStateReady);
  EXPECT_TRUE(lines_->line0()->msg().isEmpty());
  EXPECT_EQ(lines_->line0()->Server(), server);
}

TEST_F(LinesTest, ReleaseHangsUpCallsUpOrHeld) {
  connect_selected(1);
  ASSERT_TRUE(lines_->SetState(LnStateHolded, ServerPtr(), line(1)));
  ring(2);
  lines_->Release();
  EXPECT_EQ(manager_.hung_up, QList<int>{1});
}

TEST_F(LinesTest, LinesModelPassesTheModelTester) {
  // In Fatal mode a broken model rule aborts the test program at the change that caused it, so the
  // steps below need no checks of their own for that.
  QAbstractItemModelTester tester(&lines_->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  QList<int> changed_roles;
  QObject::connect(
      &lines_->model(), &QAbstractItemModel::dataChanged,
      [&changed_roles](const QModelIndex&, const QModelIndex&, const QList<int>& roles) { changed_roles += roles; });
  connect_selected(1);
  ring(2);
  // The clear timer's tick on the application's loop empties the message (bounded for a broken build).
  line(1).setMsg("180 Ringing");
  // A counter of 0 runs out on the first tick. ClearTimer is not called here, so the message can
  // go only if setting the counter started the real timer.
  line(1).SetTimeToClear(0);
  QElapsedTimer bound;
  bound.start();
  while (!line(1).msg().isEmpty() && bound.elapsed() < 10'000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  EXPECT_TRUE(changed_roles.contains(LinesModel::RoleOfKey("msg")));
  ASSERT_TRUE(lines_->SetState(LnStateOff, ServerPtr(), line(1)));
  EXPECT_TRUE(changed_roles.contains(LinesModel::RoleOfKey("status")));
  EXPECT_TRUE(changed_roles.contains(LinesModel::kStateRole));
  EXPECT_EQ(lines_->model().rowCount(), 6);
  EXPECT_EQ(lines_->model().data(lines_->model().index(2), LinesModel::kStateRole).toInt(), LnStateRinging);
  EXPECT_EQ(lines_->model().roleNames().value(LinesModel::RoleOfKey("name1")), "name1");
}

}  // namespace
}  // namespace phone
