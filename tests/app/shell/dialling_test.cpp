// Dialling and call control of the main window on the real lines, SIP manager and call history, logged in at a real
// kamailio where baresip is registered as "tester" and answers at once (or nobody logged in, for the cases that
// need it).
#include <QKeySequence>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <atomic>
#include <chrono>
#include <map>
#include <sstream>

#include "app/Widgets/ndelayed_button.h"
#include "main_window_fixture.h"
#include "phone/ncalls.h"
#include "phone/nlines.h"
#include "program_fixture.h"
#include "sipua/sipua.h"
#include "support/sound_server.h"

namespace {

using namespace shell_test;
using namespace std::chrono_literals;

// Slots 1 to 5 are searched in order, so with several lines in the state the lowest slot is
// returned. The tests use the null result as proof that no line is in that state.
phone::NLine* line_in_state(NMainWindow& window, int state) {
  for (int slot = 1; slot < 6; ++slot)
    if (window.Lines().line(slot)->State() == state) return window.Lines().line(slot);
  return nullptr;
}

// The field is found by its object name at each call, so renaming the widget in the window breaks
// these tests at run time and not at compile time.
QLineEdit* dial_field(NMainWindow& window) {
  return window.Window()->findChild<QLineEdit*>(QStringLiteral("dialField"));
}

// Dialled-list entries, newest first, and their redial menu titles before the menu's "&" doubling.
struct RedialCase {
  const char *number, *name, *title;
};
// An empty name, or one equal to the number, gives the number alone; any other name is followed by
// the number in brackets. The last row's number is replaced by "P2P" in its title. Two tests share
// the table: one asks for the titles directly, the other reads them from the built menu.
const RedialCase kRedialCases[] = {{"4711", "", "4711"},
                                   {"4712", "4712", "4712"},
                                   {"4713", "Tom", "Tom (4713)"},
                                   {"4714", "Tom & Jerry", "Tom & Jerry (4714)"},
                                   {"P2PvdCTX", "deskmate", "deskmate (P2P)"}};

TEST(RedialTitle, ByNumberNameAndPeerEntry) {
  for (const RedialCase& c : kRedialCases) {
    const QVariantMap entry{{"number", c.number}, {"name", c.name}, {"server", ""}};
    EXPECT_EQ(NMainWindow::RedialTitle(entry), QString::fromUtf8(c.title)) << c.name;
  }
}

TEST(VolumePicture, ByTheSlidersValue) {
  // The pairs 1 and 2, 13 and 14, 88 and 89 hold three picture changes from both sides. Value 1
  // still shows the picture of 0. The slider test below adds 37 as "volume_2", which with 38 here
  // fixes a fourth.
  const std::pair<int, const char*> cases[] = {{0, "volume_0"},  {1, "volume_0"},  {2, "volume_1"},  {13, "volume_1"},
                                               {14, "volume_2"}, {38, "volume_3"}, {64, "volume_4"}, {88, "volume_4"},
                                               {89, "volume_5"}, {100, "volume_5"}};
  for (const auto& [value, picture] : cases) EXPECT_EQ(NMainWindow::VolumePictureFor(value), picture) << value;
}

TEST_F(MainWindowTest, WithNobodyLoggedInKeysChangeNothingAndRequestsWaitWithANotice) {
  // Without an account the key press returns true; in a running call, where the key goes out as a
  // telephone event, it returns false.
  EXPECT_TRUE(window_->KeyPressed(u'5', nullptr));
  EXPECT_EQ(line_in_state(*window_, phone::LnStateDialing), nullptr);
  EXPECT_TRUE(dial_field(*window_)->text().isEmpty());

  // A replayed request that fails again is not queued a second time.
  EXPECT_FALSE(window_->CallTheNumber(QStringLiteral("tester"), QStringLiteral("Bob"), true));
  EXPECT_TRUE(window_->PostponedActions().empty());
  // The last argument tells a fresh request from a replayed one. Both return false here, but the
  // fresh one is queued, so false alone does not mean the request is lost.
  EXPECT_FALSE(window_->CallTheNumber(QStringLiteral("tester@pbx"), QStringLiteral("Bob"), false));
  EXPECT_FALSE(window_->SmsTheNumber(QStringLiteral("tester"), QStringLiteral("Bob"), QStringLiteral("hi"), false));
  // The size is asserted before the entries are read by index. They stand in the order of the
  // requests: the call first, then the message.
  ASSERT_EQ(window_->PostponedActions().size(), 2U);
  EXPECT_EQ(window_->PostponedActions()[0].Type(), app::NPostponedAction::kCall);
  // The server was given inside the number: "tester@pbx" has to be split at the "@" for the
  // postponed call to name "pbx".
  EXPECT_EQ(window_->PostponedActions()[0].Server(), QStringLiteral("pbx"));
  EXPECT_EQ(window_->PostponedActions()[1].Type(), app::NPostponedAction::kMessage);
  EXPECT_EQ(window_->PostponedActions()[1].Body(), QStringLiteral("hi"));
  EXPECT_TRUE(app_test::wait_until([&] {
    return notices_.texts().find("the call waits") != std::string::npos &&
           notices_.texts().find("the message waits") != std::string::npos;
  })) << notices_.texts();
  EXPECT_TRUE(notices_.notice_with_picture("action_delay.png").has_value());
}

TEST_F(MainWindowTest, SpeakerMuteKeepsTheSlidersValueAndTheVolumeOverlayFades) {
  auto* slider = window_->Window()->findChild<QSlider*>(QStringLiteral("volumeSlider"));
  auto* overlay = window_->Window()->findChild<QWidget*>(QStringLiteral("volumeView"));
  auto* level = window_->Window()->findChild<QLabel*>(QStringLiteral("volumeLevel"));
  auto* value = window_->Window()->findChild<QLabel*>(QStringLiteral("volumeValue"));
  ASSERT_NE(slider, nullptr);
  // 37 is the last value with "volume_2", since 38 already gives "volume_3". It is also neither
  // end of the range, so a default value could not pass for the restored one later.
  slider->setValue(37);
  EXPECT_EQ(value->text(), QStringLiteral("37 %"));
  EXPECT_EQ(level->property("picture").toString(), QStringLiteral("volume_2"));
  EXPECT_FALSE(overlay->isHidden());

  // Muting moves the slider itself to 0 and disables it, so the old value has to be kept
  // elsewhere. If the move to 0 were taken for a user's change, unmuting would bring back 0 and
  // not 37.
  window_->ChangeMute(true);
  EXPECT_EQ(slider->value(), 0);
  EXPECT_FALSE(slider->isEnabled());
  EXPECT_EQ(level->property("picture").toString(), QStringLiteral("volume_0"));
  window_->ChangeMute(false);
  EXPECT_EQ(slider->value(), 37);
  EXPECT_TRUE(slider->isEnabled());
  // Two seconds without change, then a two-second fade.
  run_for(1500);
  // The unmute was the last change, so 1.5 seconds later the overlay must still be there. The wait
  // that follows covers the rest of the pause and the fade without fixing their exact length.
  EXPECT_FALSE(overlay->isHidden());
  EXPECT_TRUE(app_test::wait_until([&] { return overlay->isHidden(); }));
}

TEST_F(MainWindowTest, RecordingFromTheMenuShowsOnTheCallViewAndStops) {
  QAction* call_menu = menu_item(3);
  ASSERT_NE(call_menu, nullptr);
  QAction* item = nullptr;
  // The item is found by its tag and not by its text, which changes with the recording. The tag
  // changes too, from 1 to 3, so the pointer found here is kept for the second trigger; a new
  // search for tag 1 would miss it while recording.
  for (QAction* each : call_menu->menu()->actions())
    if (each->property("tag").toInt() == 1) item = each;
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text(), QStringLiteral("Record Call"));
  auto* control = window_->Window()->findChild<QAbstractButton*>(QStringLiteral("recordButton"));
  item->trigger();
  EXPECT_TRUE(window_->IsRecording());
  EXPECT_TRUE(control->isChecked());
  EXPECT_EQ(item->text(), QStringLiteral("Stop Recording"));
  EXPECT_EQ(item->property("tag").toInt(), 3);
  EXPECT_TRUE(QDir(NMainWindow::RecordingsFolder()).exists());
  // Just the end of the path is compared, because the part before "Music" depends on the home
  // folder the test runs with.
  EXPECT_TRUE(NMainWindow::RecordingsFolder().endsWith(QStringLiteral("/Music/com.qelm.Tavrinolex")))
      << NMainWindow::RecordingsFolder().toStdString();
  item->trigger();
  EXPECT_FALSE(window_->IsRecording());
  EXPECT_FALSE(control->isChecked());
  EXPECT_EQ(item->text(), QStringLiteral("Record Call"));
}

TEST_F(MainWindowTest, RedialMenuShowsTheDialledListsTitlesAsTheyStand) {
  // The rows are added from the last to the first, because the menu lists the newest entry at the
  // top. "deskmate" goes in first and "4711" last, so menu item i matches row i of the table.
  for (auto c = std::rbegin(kRedialCases); c != std::rend(kRedialCases); ++c)
    ASSERT_TRUE(window_->Calls().AddCall(
        std::make_shared<phone::NCRow>(QString::fromUtf8(c->name), QString::fromUtf8(c->number), QStringLiteral("pbx"),
                                       QString(), QString()),
        phone::NCalls::Dialled));
  auto* redial = window_->Window()->findChild<app::NMenuButton*>(QStringLiteral("redialButton"));
  ASSERT_NE(redial, nullptr);
  // The caller owns the returned menu; its actions are valid as long as this pointer holds it.
  const std::unique_ptr<QMenu> menu = window_->GetButtonMenuFor(redial);
  ASSERT_NE(menu, nullptr);
  const QList<QAction*> items = menu->actions();
  ASSERT_EQ(items.size(), static_cast<qsizetype>(std::size(kRedialCases)));
  for (qsizetype i = 0; i < items.size(); ++i) {
    // Qt takes a single "&" in an action's text as a shortcut mark and "&&" as a plain "&". "Tom &
    // Jerry (4714)" must therefore stand in the item as "Tom && Jerry (4714)".
    EXPECT_EQ(items[i]->text(), QString::fromUtf8(kRedialCases[i].title).replace(u'&', QStringLiteral("&&"))) << i;
    // No letter of a peer's name becomes the item's shortcut.
    EXPECT_TRUE(QKeySequence::mnemonic(items[i]->text()).isEmpty()) << i;
    EXPECT_EQ(items[i]->toolTip(), QStringLiteral("pbx")) << i;
  }
}

// Logged in as alice at kamailio, with baresip registered there as "tester".
class DiallingTest : public LoggedInWindowTest {
 protected:
  // The order matters: the sound server and the microphone's tone must be there before the window
  // starts, and baresip needs the kamailio that the base fixture brings up.
  void SetUp() override {
    // The calls' media run on a private sound server with two outputs and a microphone that hears a tone.
    ASSERT_NE(media_test::sound_server(), nullptr);
    microphone_ = std::make_unique<media_test::MicrophoneFeeder>(440.0);
    LoggedInWindowTest::SetUp();
    // A failed ASSERT in the base SetUp leaves only that function. Without this check the next
    // line would go on to use a kamailio_ that may be null.
    if (HasFatalFailure()) return;
    baresip_ = start_tester(*kamailio_);
    ASSERT_NE(baresip_, nullptr);
  }
  void TearDown() override {
    // HangUpPressed takes no line, so the connected line is selected first; a test may have left
    // another one selected. When no line is connected, nothing is done.
    if (phone::NLine* line = line_in_state(*window_, phone::LnStateConnected)) {
      window_->Lines().SelectLine(*line);
      window_->HangUpPressed();
    }
  }
  // Waits for the event while the window's loop runs.
  std::optional<std::string> event(std::string_view type) {
    // baresip is asked in slices of 50 ms because each slice blocks this thread. One long wait
    // would keep the window from handling the very messages that lead to the event. Successive
    // calls give successive events, which the key test relies on; the result is empty after a
    // timeout.
    std::optional<std::string> found;
    app_test::wait_until([&] { return (found = baresip_->wait_for_event(type, 50ms)).has_value(); });
    return found;
  }
  // Unlike event(), the limit can be set, so a short one can show that a request does not come. A
  // request that was returned is not returned again: tests first take the INVITE of their own call
  // and then check that no second one follows.
  std::optional<std::string> request(std::string_view method, int ms = 10000) {
    std::optional<std::string> found;
    QElapsedTimer timer;
    timer.start();
    while (!found && timer.elapsed() < ms) {
      found = baresip_->wait_for_request(method, 50ms);
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return found;
  }

  // The first final answer baresip received to a request of its own of the method.
  std::optional<std::string> final_answer(std::string_view method) {
    // Provisional answers are passed over: a "SIP/2.0 180" begins with "SIP/2.0 1" and the wait
    // goes on, while a 200 or a 486 ends it. After a timeout the value is what the last slice
    // gave, so callers still check the status line.
    std::optional<std::string> found;
    app_test::wait_until(
        [&] {
          found = baresip_->wait_for_response(method, 50ms);
          return found.has_value() && found->rfind("SIP/2.0 1", 0) != 0;
        },
        15000);
    return found;
  }
  // baresip calls alice at the port of her binding on loopback (the binding names the machine's own address, where
  // the window does not listen); the line where the call rings, none when it does not.
  phone::NLine* ringing_call_from_tester() {
    const std::string bindings = kamailio_->rpc("ul.dump");
    const std::string::size_type contact = bindings.find("sip:alice@");
    if (contact == std::string::npos) return nullptr;
    // The 10 is the length of "sip:alice@", so the search starts behind the "@" and cannot stop at
    // the colon of "sip:". From "sip:alice@host:5062;" the next line cuts "5062", the digits up to
    // the first other character.
    const std::string::size_type port = bindings.find(':', contact + 10);
    const std::string digits = bindings.substr(port + 1, bindings.find_first_not_of("0123456789", port + 1) - port - 1);
    if (!baresip_->dial("sip:alice@127.0.0.1:" + digits)) return nullptr;
    phone::NLine* ringing = nullptr;
    // The lambda assigns the line at each poll, so after a timeout ringing is null and the
    // caller's assertion fails.
    app_test::wait_until([&] { return (ringing = line_in_state(*window_, phone::LnStateRinging)) != nullptr; }, 15000);
    return ringing;
  }
  // Null comes back at the first step that fails. baresip's event can come before the window's
  // line changes state, so both are waited for. The event is used up here but the INVITE is not: a
  // test that later checks for a new INVITE, or for none, has to take this one first.
  phone::NLine* connected_call_to_tester() {
    if (!window_->CallTheNumber(QStringLiteral("tester"), QStringLiteral("Bob"), false)) return nullptr;
    if (!event("CALL_ESTABLISHED").has_value()) return nullptr;
    phone::NLine* line = nullptr;
    app_test::wait_until([&] { return (line = line_in_state(*window_, phone::LnStateConnected)) != nullptr; }, 15000);
    return line;
  }

  // Members are destroyed in reverse order: baresip_ goes first, then the microphone, and both
  // before the base fixture's members such as kamailio_.
  std::unique_ptr<media_test::MicrophoneFeeder> microphone_;
  std::unique_ptr<peers::Baresip> baresip_;
};

TEST_F(DiallingTest, CallButtonOnAnIdleLineRedialsTheNewestNumberIntoTheDialLineOnly) {
  // The dialled list is still empty here, so the button has no number to bring back and no dial
  // line appears.
  window_->AnswerCallPressed();
  EXPECT_EQ(line_in_state(*window_, phone::LnStateDialing), nullptr);

  ASSERT_TRUE(window_->CallTheNumber(QStringLiteral("tester"), QStringLiteral("Bob"), false));
  ASSERT_TRUE(event("CALL_ESTABLISHED").has_value());
  // This takes the first call's INVITE off baresip's list. Otherwise the last check of the test
  // would find it and take it for a second call.
  ASSERT_TRUE(request("INVITE").has_value());
  EXPECT_TRUE(app_test::wait_until([&] { return notices_.texts().find("Calling Bob") != std::string::npos; }))
      << notices_.texts();
  ASSERT_TRUE(app_test::wait_until([&] { return line_in_state(*window_, phone::LnStateConnected) != nullptr; }));
  window_->HangUpPressed();
  ASSERT_TRUE(request("BYE").has_value());
  ASSERT_TRUE(app_test::wait_until([&] { return line_in_state(*window_, phone::LnStateConnected) == nullptr; }));

  window_->AnswerCallPressed();
  phone::NLine* dialling = line_in_state(*window_, phone::LnStateDialing);
  ASSERT_NE(dialling, nullptr);
  // The dial line gets the number and not the name: the call was made as "Bob", but "tester" is
  // what can be dialled.
  EXPECT_EQ(dialling->text(QStringLiteral("dial")), QStringLiteral("tester"));
  EXPECT_EQ(dial_field(*window_)->text(), QStringLiteral("tester"));
  // A call would have to show as an INVITE within this time. The redial just fills the line;
  // calling takes another press, as the forwarding tests do it.
  EXPECT_FALSE(request("INVITE", 1500).has_value());
}

TEST_F(DiallingTest, FillingTheDialLineByAccount) {
  // The port is that of the running kamailio, so this text equals the address of the logged-in
  // account.
  const QString own = QStringLiteral("127.0.0.1:%1").arg(kamailio_->port());
  struct Case {
    const char* how;
    QString text;
    QString dial;
  };
  // The server part stays when no logged-in account has it and is dropped when it is the own
  // account's: "123@" plus the own address becomes "123". Plain digits stay as they are.
  const Case cases[] = {
      {"composed, logged-out account", QStringLiteral("123@10.9.9.9:5060"), QStringLiteral("123@10.9.9.9:5060")},
      {"composed, own account", QStringLiteral("123@") + own, QStringLiteral("123")},
      {"dial only", QStringLiteral("555"), QStringLiteral("555")}};
  for (const Case& c : cases) {
    if (QString(c.how) == QLatin1String("dial only")) {
      // kDialNotCall is passed in the place of the name and makes the request stop at the filled
      // dial line. The result is true although no call is placed.
      EXPECT_TRUE(window_->CallTheNumber(c.text, QString::fromLatin1(NMainWindow::kDialNotCall), false));
    } else {
      window_->CallTheComposedNumber(c.text);
    }
    phone::NLine* line = line_in_state(*window_, phone::LnStateDialing);
    ASSERT_NE(line, nullptr) << c.how;
    EXPECT_EQ(line->text(QStringLiteral("dial")), c.dial) << c.how;
    // Hanging up a line that is still dialling clears it. Without this the next case would find
    // the old line and its text.
    window_->HangUpPressed();
    EXPECT_EQ(line->State(), phone::LnStateOff) << c.how;
  }
  // False means that the account is not logged in, yet the dial line is filled with the full
  // address. The request is not postponed either, as the empty queue below shows.
  EXPECT_FALSE(window_->CallTheNumberUseServer(QStringLiteral("123"), QStringLiteral("10.9.9.9:5060")));
  EXPECT_EQ(line_in_state(*window_, phone::LnStateDialing)->text(QStringLiteral("dial")),
            QStringLiteral("123@10.9.9.9:5060"));
  EXPECT_TRUE(window_->PostponedActions().empty());
  EXPECT_FALSE(request("INVITE", 500).has_value());
}

TEST_F(DiallingTest, ForwardingReplacesOnlyAnotherNumber) {
  struct Case {
    const char* typed;
    const char* forward;
    bool forwarded;
  };
  // The forwarded case last: its call is left to baresip to end.
  for (const Case& c : {Case{"tester", "tester", false}, Case{"nobody", "tester", true}}) {
    SCOPED_TRACE(c.typed);
    window_->defaults().set(QStringLiteral("useForward"), true);
    window_->defaults().set(QStringLiteral("forwardNumber"), QString::fromLatin1(c.forward));
    ASSERT_TRUE(
        window_->CallTheNumber(QString::fromLatin1(c.typed), QString::fromLatin1(NMainWindow::kDialNotCall), false));
    phone::NLine* line = line_in_state(*window_, phone::LnStateDialing);
    ASSERT_NE(line, nullptr);
    window_->AnswerCallPressed();
    // pCallForward holds the typed number when the call was forwarded and is empty otherwise.
    // pCallForwardUser holds the typed number in both cases, so it cannot tell them apart.
    EXPECT_EQ(line->pCallForward().isEmpty(), !c.forwarded);
    EXPECT_EQ(line->pCallForwardUser(), QString::fromLatin1(c.typed));
    EXPECT_EQ(line->text(QStringLiteral("name1")) == QLatin1String("Forwarded"), c.forwarded);
    // Either way the call reaches tester.
    ASSERT_TRUE(request("INVITE").has_value());
    ASSERT_TRUE(event("CALL_ESTABLISHED").has_value());
    if (c.forwarded) break;
    ASSERT_TRUE(app_test::wait_until([&] { return line->State() == phone::LnStateConnected; }));
    window_->HangUpPressed();
    // The BYE and the line's return to the off state are both awaited, so that the second round
    // starts on idle lines and its INVITE is its own.
    ASSERT_TRUE(request("BYE").has_value());
    ASSERT_TRUE(app_test::wait_until([&] { return line->State() == phone::LnStateOff; }));
  }
  baresip_->hangup();
}

// The header's value in the message, its name compared without regard to case; empty when there is none.
std::string header_value(const std::string& message, const std::string& name) {
  const QString text = QString::fromStdString(message);
  const qsizetype at =
      text.indexOf(QStringLiteral("\r\n%1:").arg(QString::fromStdString(name)), 0, Qt::CaseInsensitive);
  if (at < 0) return {};
  // The value starts after the two characters of the line break, the name and its colon. For "To"
  // that is at + 5; trimmed() then removes the space that usually follows.
  const qsizetype value = at + 2 + static_cast<qsizetype>(name.size()) + 1;
  return text.mid(value, text.indexOf(QStringLiteral("\r\n"), value) - value).trimmed().toStdString();
}

TEST_F(DiallingTest, AForwardedCallIsSentOnToTheTypedNumberOnceTheForwardNumberAnswers) {
  window_->defaults().set(QStringLiteral("useForward"), true);
  window_->defaults().set(QStringLiteral("forwardNumber"), QStringLiteral("tester"));
  ASSERT_TRUE(window_->CallTheNumber(QStringLiteral("nobody"), QString::fromLatin1(NMainWindow::kDialNotCall), false));
  phone::NLine* forwarded = line_in_state(*window_, phone::LnStateDialing);
  ASSERT_NE(forwarded, nullptr);
  window_->AnswerCallPressed();
  // The two numbers change places: the line dials the forward number and keeps the typed one in
  // pCallForward, from where it has to reach the Refer-To header below.
  EXPECT_EQ(forwarded->text(QStringLiteral("dial")), QStringLiteral("tester"));
  EXPECT_EQ(forwarded->pCallForward(), QStringLiteral("nobody"));
  ASSERT_TRUE(event("CALL_ESTABLISHED").has_value());

  const auto refer = request("REFER", 15000);
  ASSERT_TRUE(refer.has_value());
  // "nobody" was typed without a server, so the header must carry the account's address, here with
  // kamailio's port.
  EXPECT_EQ(header_value(*refer, "Refer-To"), "<sip:nobody@127.0.0.1:" + std::to_string(kamailio_->port()) + ">")
      << *refer;
  // The forwarded call waits on hold while the dial line shows where it goes.
  EXPECT_EQ(forwarded->State(), phone::LnStateHolded);
  phone::NLine* dial_line = line_in_state(*window_, phone::LnStateDialing);
  ASSERT_NE(dial_line, nullptr);
  EXPECT_EQ(dial_line->text(QStringLiteral("dial")), QStringLiteral("nobody"));
  baresip_->hangup();
}

TEST_F(DiallingTest, KeysInACallGoAsTelephoneEventsWithTheirTones) {
  std::string tones;
  // The player is replaced by one that collects the tones' characters, so they can be compared as
  // a string at the end.
  window_->SetKeyTonePlayer([&](char key) { tones += key; });
  ASSERT_TRUE(window_->CallTheNumber(QStringLiteral("tester"), QStringLiteral("Bob"), false));
  ASSERT_TRUE(event("CALL_ESTABLISHED").has_value());
  ASSERT_TRUE(app_test::wait_until([&] { return line_in_state(*window_, phone::LnStateConnected) != nullptr; }));
  phone::NLine* line = line_in_state(*window_, phone::LnStateConnected);
  const QString dial_before = dial_field(*window_)->text();
  // The media need a moment to run, as a person's first key does.
  run_for(1500);
  for (char16_t key : {u'5', u'#', u'*'}) {
    EXPECT_FALSE(window_->KeyPressed(key, nullptr));
    // The pause keeps the keys apart, so that baresip reports three separate events in the order
    // in which they were pressed.
    run_for(300);
  }
  for (const char* key : {"\"5\"", "\"#\"", "\"*\""}) {
    const auto received = event("CALL_DTMF_START");
    ASSERT_TRUE(received.has_value()) << key;
    EXPECT_NE(received->find(key), std::string::npos) << *received;
  }
  // Keys pressed in a call are gathered under "internal". The number of the call and the dial
  // field must stay as they were, or a later redial could pick up the extra digits.
  EXPECT_EQ(line->text(QStringLiteral("internal")), QStringLiteral("5#*"));
  EXPECT_EQ(line->text(QStringLiteral("dial")), QStringLiteral("tester"));
  EXPECT_EQ(dial_field(*window_)->text(), dial_before);
  // The tones have letters for the two signs: "#" is played as "h" and "*" as "a", so the keys 5,
  // #, * give "5ha".
  EXPECT_EQ(tones, "5ha");
}

// The sinks our playback streams go to, by sink name, as pactl lists them.
std::vector<std::string> playback_sinks() {
  auto* server = media_test::sound_server();
  std::map<std::string, std::string> sink_names;
  std::istringstream sinks(server->pactl({"list", "short", "sinks"}).value_or(""));
  // Reading the rest of the line after the two columns brings the stream to the next row, however
  // many words follow. If pactl fails, the text is empty and so is the map.
  for (std::string index, name, rest; sinks >> index >> name && std::getline(sinks, rest);) sink_names[index] = name;
  std::vector<std::string> found;
  std::istringstream inputs(server->pactl({"list", "short", "sink-inputs"}).value_or(""));
  // The second column of a playback stream is the index of its sink. With a sink row "1 speaker"
  // and a stream row "42 1", the result is "speaker". An index missing from the map gives an empty
  // name, so the stream still counts and the comparison fails.
  for (std::string index, sink, rest; inputs >> index >> sink && std::getline(inputs, rest);)
    found.push_back(sink_names[sink]);
  return found;
}

TEST_F(DiallingTest, OutputSwitchMovesTheCallBetweenTheTwoOutputsOnlyWhenBothAreSet) {
  ASSERT_TRUE(window_->CallTheNumber(QStringLiteral("tester"), QStringLiteral("Bob"), false));
  ASSERT_TRUE(event("CALL_ESTABLISHED").has_value());
  ASSERT_TRUE(app_test::wait_until([&] { return playback_sinks() == std::vector<std::string>{"speaker"}; }));
  struct Case {
    const char* normal;
    const char* alternative;
    const char* after;
  };
  // The rows build on each other: each starts at the output the row before left. An empty second
  // output and two equal ones change nothing, the third row moves the call to the headset, and the
  // same settings once more bring it back.
  const Case cases[] = {{"Speaker", "", "speaker"},
                        {"Speaker", "Speaker", "speaker"},
                        {"Speaker", "Headset", "headset"},
                        {"Speaker", "Headset", "speaker"}};
  for (const Case& c : cases) {
    window_->defaults().set(QStringLiteral("outputN"), QString::fromLatin1(c.normal));
    window_->defaults().set(QStringLiteral("outputA"), QString::fromLatin1(c.alternative));
    window_->SwitchOutput();
    // A fixed time is run instead of waiting for the result: in the rows where nothing may move,
    // the right answer already stands at the start and a wait would end at once.
    run_for(500);
    EXPECT_EQ(playback_sinks(), std::vector<std::string>{c.after}) << c.alternative;
  }
}

TEST_F(DiallingTest, HeldKeysTypePlusAndAskForTheMissingVoiceMailNumber) {
  std::vector<phone::ServerPtr> asked;
  // The function set here stands in for the step that asks for the number, and records the account
  // it is given.
  window_->SetDefineVMForServer([&](const phone::ServerPtr& server) { asked.push_back(server); });
  auto* zero = window_->Window()->findChild<app::NDelayedButton*>(QStringLiteral("key0"));
  auto* one = window_->Window()->findChild<app::NDelayedButton*>(QStringLiteral("key1"));
  ASSERT_NE(zero, nullptr);
  // The signal is emitted directly, so the test does not have to hold the button down for the time
  // the delay takes.
  emit zero->DelayedAction(zero);
  phone::NLine* line = line_in_state(*window_, phone::LnStateDialing);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text(QStringLiteral("dial")), QStringLiteral("+"));
  // The "+" is cleared from the line; otherwise the last check, that holding 1 opens no dial line,
  // would find this one.
  window_->HangUpPressed();

  emit one->DelayedAction(one);
  ASSERT_TRUE(window_->Alert().IsDisplayed());
  EXPECT_EQ(alert_info(), QStringLiteral("Set the account's voice mail number"));
  alert_button(2)->click();
  ASSERT_EQ(asked.size(), 1U);
  ASSERT_NE(asked[0], nullptr);
  EXPECT_EQ(asked[0]->text(QStringLiteral("user")), QStringLiteral("alice"));
  EXPECT_EQ(line_in_state(*window_, phone::LnStateDialing), nullptr);
}

TEST_F(DiallingTest, RejectedTransferQuestionLeavesTheLinesAndShowsThePeersTextPlain) {
  // With this setting off, the transfer request puts a question to the user. The next test needs
  // it for the same reason.
  window_->defaults().set(QStringLiteral("advAutoRefer"), false);
  ASSERT_TRUE(window_->CallTheNumber(QStringLiteral("tester"), QStringLiteral("Bob"), false));
  ASSERT_TRUE(app_test::wait_until([&] { return line_in_state(*window_, phone::LnStateConnected) != nullptr; }));
  ASSERT_TRUE(request("INVITE").has_value());
  // The states are noted before the question, to compare them line by line afterwards. Slot 1
  // stands at index 0, hence the slot - 1 below.
  std::vector<int> states;
  for (int slot = 1; slot < 6; ++slot) states.push_back(window_->Lines().line(slot)->State());

  const phone::ServerPtr account = phone::NSIP::LoggedServers().first();
  ASSERT_TRUE(window_->ConfirmReferRequest(QStringLiteral("sip:<b>carol</b>@127.0.0.1"), account,
                                           QStringLiteral("<sip:tester@127.0.0.1>"), 4242));
  QMessageBox* question = nullptr;
  ASSERT_TRUE(app_test::wait_until(
      [&] { return (question = window_->Window()->findChild<QMessageBox*>(QStringLiteral("ReferQuestion"))); }));
  EXPECT_EQ(question->text(), QStringLiteral("Call forwarding request received"));
  // By default a QMessageBox guesses whether its text is rich, and the peer's "<b>carol</b>" could
  // then appear as a bold "carol". As plain text it is shown with its tags.
  EXPECT_EQ(question->textFormat(), Qt::PlainText);
  EXPECT_EQ(
      question->informativeText(),
      QStringLiteral("Server: %1\nNumber: sip:<b>carol</b>@127.0.0.1").arg(account->text(QStringLiteral("address"))));
  EXPECT_EQ(question->defaultButton()->text(), QStringLiteral("Accept"));
  EXPECT_EQ(question->windowModality(), Qt::WindowModal);
  for (QAbstractButton* button : question->buttons())
    if (button->text() == QLatin1String("Reject")) button->click();
  run_for(300);
  for (int slot = 1; slot < 6; ++slot) EXPECT_EQ(window_->Lines().line(slot)->State(), states[slot - 1]) << slot;
  // The INVITE of the test's own call was taken above, so any INVITE found here could come only
  // from the rejected transfer.
  EXPECT_FALSE(request("INVITE", 500).has_value());
}

TEST_F(DiallingTest, AnAcceptedTransferQuestionCallsTheTargetFromTheReferringCallsLine) {
  window_->defaults().set(QStringLiteral("advAutoRefer"), false);
  // The call comes from baresip, so its INVITE is not among the requests baresip receives. The
  // first one found there later is the call to the transfer's target.
  phone::NLine* ringing = ringing_call_from_tester();
  ASSERT_NE(ringing, nullptr);
  window_->AnswerCallPressed();
  ASSERT_TRUE(app_test::wait_until([&] { return ringing->State() == phone::LnStateConnected; }, 15000));
  // The referrer's address and the call id are both read from the ringing line, so the request
  // matches this line and no other.
  const QString referred_by =
      QStringLiteral("<sip:%1@%2>")
          .arg(ringing->text(QStringLiteral("refUser")), ringing->text(QStringLiteral("refHost")));
  ASSERT_TRUE(window_->ConfirmReferRequest(QStringLiteral("sip:tester"), phone::NSIP::LoggedServers().first(),
                                           referred_by, ringing->callId()));
  QMessageBox* question = nullptr;
  ASSERT_TRUE(app_test::wait_until(
      [&] { return (question = window_->Window()->findChild<QMessageBox*>(QStringLiteral("ReferQuestion"))); }));
  // The default button is "Accept", as the test before this one checks.
  QTest::mouseClick(question->defaultButton(), Qt::LeftButton);
  // The call to the target takes over the line of the referring call: the same line now has the
  // new number and remembers who referred it.
  EXPECT_EQ(ringing->text(QStringLiteral("dial")), QStringLiteral("tester"));
  EXPECT_EQ(ringing->text(QStringLiteral("referredBy")), referred_by);
  const auto invite = request("INVITE");
  ASSERT_TRUE(invite.has_value());
  EXPECT_EQ(header_value(*invite, "To").rfind("<sip:tester@", 0), 0U) << *invite;
}

TEST_F(DiallingTest, TheTransferButtonSendsTheCallToTheNumberTypedAfterIt) {
  phone::NLine* call = connected_call_to_tester();
  ASSERT_NE(call, nullptr);
  ASSERT_TRUE(request("INVITE").has_value());
  window_->ChangeViewIntoKey(2);
  auto* transfer = window_->Window()->findChild<QAbstractButton*>(QStringLiteral("transferButton"));
  ASSERT_TRUE(app_test::wait_until([&] { return transfer->isVisible(); }));
  // The button works in two steps: the first press marks the current call as the one to transfer,
  // the second sends it to the number typed in between.
  QTest::mouseClick(transfer, Qt::LeftButton);
  EXPECT_TRUE(call->valueForKey(QStringLiteral("transferLine")).toBool());
  // After the first press the keys must fill a new dial line and not go to the peer as telephone
  // events, as they would in a plain call.
  for (char16_t key : {u'4', u'7', u'1', u'1'}) window_->KeyPressed(key, nullptr);
  phone::NLine* target = line_in_state(*window_, phone::LnStateDialing);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->text(QStringLiteral("dial")), QStringLiteral("4711"));
  QTest::mouseClick(transfer, Qt::LeftButton);
  const auto refer = request("REFER", 15000);
  ASSERT_TRUE(refer.has_value());
  EXPECT_EQ(header_value(*refer, "Refer-To").rfind("<sip:4711@", 0), 0U) << *refer;
}

TEST_F(DiallingTest, HoldingOneCallsTheAccountsVoiceMailNumber) {
  // setValue takes the value first and the key second: the account's "voiceMailNumber" becomes
  // "tester", which baresip can answer.
  phone::NSIP::LoggedServers().first()->setValue(QStringLiteral("tester"), QStringLiteral("voiceMailNumber"));
  auto* one = window_->Window()->findChild<app::NDelayedButton*>(QStringLiteral("key1"));
  ASSERT_NE(one, nullptr);
  emit one->DelayedAction(one);
  EXPECT_FALSE(window_->Alert().IsDisplayed());
  const auto invite = request("INVITE");
  ASSERT_TRUE(invite.has_value());
  EXPECT_EQ(header_value(*invite, "To").rfind("<sip:tester@", 0), 0U) << *invite;
  EXPECT_TRUE(event("CALL_ESTABLISHED").has_value());
}

TEST_F(DiallingTest, HangingUpABusyLineWithAWaitingCallRefusesTheWaitingCallerOnly) {
  phone::NLine* busy = connected_call_to_tester();
  ASSERT_NE(busy, nullptr);
  ASSERT_TRUE(request("INVITE").has_value());
  phone::NLine* waiting = ringing_call_from_tester();
  ASSERT_NE(waiting, nullptr);
  // The running call changes to the pending state while the second one rings. That state has to be
  // reached before the hang-up, or the press could end the running call instead.
  ASSERT_TRUE(app_test::wait_until([&] { return busy->State() == phone::LnStatePending; }, 15000));

  window_->HangUpPressed();
  // This is the answer to the INVITE baresip sent itself. The 486 says busy to the waiting caller,
  // while the first call has to return to connected and, as the last check shows, gets no BYE.
  const auto answer = final_answer("INVITE");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->rfind("SIP/2.0 486", 0), 0U) << *answer;
  EXPECT_TRUE(app_test::wait_until([&] { return waiting->State() == phone::LnStateOff; }));
  EXPECT_TRUE(app_test::wait_until([&] { return busy->State() == phone::LnStateConnected; }));
  EXPECT_FALSE(request("BYE", 1500).has_value());
}

TEST_F(DiallingTest, CallButtonOnARingingLineAnswersWithoutTelephoneEvents) {
  phone::NLine* ringing = ringing_call_from_tester();
  ASSERT_NE(ringing, nullptr);
  window_->AnswerCallPressed();
  const auto answer = final_answer("INVITE");
  ASSERT_TRUE(answer.has_value());
  ASSERT_EQ(answer->rfind("SIP/2.0 200", 0), 0U) << *answer;
  const std::string::size_type audio = answer->find("m=audio ");
  ASSERT_NE(audio, std::string::npos) << *answer;
  // The line is cut at its carriage return, so that numbers further down in the message are not
  // searched.
  const std::string media_line = answer->substr(audio, answer->find('\r', audio) - audio);
  // The added spaces let 101 match as a whole word even at the end: "RTP/AVP 0 101" has no space
  // after it. Without the spaces in the pattern, a port or another number containing 101 would
  // match too.
  EXPECT_EQ((" " + media_line + " ").find(" 101 "), std::string::npos) << media_line;
  EXPECT_EQ(answer->find("telephone-event"), std::string::npos) << *answer;
  EXPECT_TRUE(app_test::wait_until([&] { return ringing->State() == phone::LnStateConnected; }, 15000));
}

TEST_F(DiallingTest, PeerEntryOfTheDialledListCallsThePeerWithoutTheAccount) {
  const QString peer = QStringLiteral("127.0.0.1:%1").arg(baresip_->sip_port());
  // With kP2PNumber in the number's place, the user to call comes from the name and the host and
  // port from the server: "tester" at baresip's own SIP port.
  window_->CallLastNumberFromMenu(
      QVariantMap{{"number", QString::fromLatin1(NMainWindow::kP2PNumber)}, {"name", "tester"}, {"server", peer}});
  const auto invite = request("INVITE");
  ASSERT_TRUE(invite.has_value());
  EXPECT_EQ(invite->rfind("INVITE sip:tester@" + peer.toStdString(), 0), 0U) << *invite;
  // Straight to the peer: kamailio neither relays it nor names alice's account in it.
  const std::string registrar = "127.0.0.1:" + std::to_string(kamailio_->port());
  EXPECT_EQ(invite->find(registrar), std::string::npos) << *invite;
  EXPECT_TRUE(event("CALL_ESTABLISHED").has_value());
}

TEST_F(DiallingTest, TheCallViewComesInWithACallOnlyWithAutoPanelSwitch) {
  for (const bool follows : {false, true}) {
    SCOPED_TRACE(follows);
    window_->defaults().set(QStringLiteral("autoPanelSwitch"), follows);
    // Each round starts from view 1, so the call view of an earlier round cannot pass for one
    // brought in by this call.
    window_->ChangeViewIntoKey(1);
    phone::NLine* line = connected_call_to_tester();
    ASSERT_NE(line, nullptr);
    // The time is run in both rounds: with the setting on the view needs it to come in, and with
    // it off the view must have had the chance.
    run_for(500);
    EXPECT_EQ(window_->CallViewShown(), follows);
    window_->HangUpPressed();
    ASSERT_TRUE(request("BYE").has_value());
    ASSERT_TRUE(app_test::wait_until([&] { return line->State() == phone::LnStateOff; }, 15000));
  }
}

// When the first 200 to a REGISTER came in and the first INVITE left, as the stack's message hook saw them cross the
// wire; zero for not yet.
struct LoginAndCall {
  static void keep(osip_message_t* message, int received) {
    const osip_cseq_t* cseq = message->cseq;
    // A response does not name its method in the status line, so the method is read from the CSeq
    // header for both kinds of message. A message without one is passed over.
    if (cseq == nullptr || cseq->method == nullptr) return;
    const std::string method = cseq->method;
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    if (received != 0 && MSG_IS_RESPONSE(message) && message->status_code == 200 && method == "REGISTER") {
      long long none = 0;
      // The exchange succeeds only while the value is still zero, so later answers do not
      // overwrite the first time. A failed exchange writes the stored value into none, which is
      // why it is a fresh local each time.
      login.compare_exchange_strong(none, now);
    } else if (received == 0 && MSG_IS_REQUEST(message) && method == "INVITE") {
      long long none = 0;
      invite.compare_exchange_strong(none, now);
    }
  }
  // The values are atomic because the stack's hook writes them while the test reads them; nothing
  // here relies on both running in the same thread.
  static inline std::atomic<long long> login{0};
  static inline std::atomic<long long> invite{0};
};

// The account logs in only after the request.
class LateLoginTest : public MainWindowTest {
 protected:
  // baresip is started and the account written before the base SetUp, so the account is there when
  // the window reads it. No login happens yet: the test starts it with the launch.
  void SetUp() override {
    kamailio_ = peers::Kamailio::start();
    ASSERT_NE(kamailio_, nullptr);
    baresip_ = start_tester(*kamailio_);
    ASSERT_NE(baresip_, nullptr);
    engine::set_listen_address("127.0.0.1");
    write_accounts({QJsonObject{
        {"user", "alice"}, {"address", QStringLiteral("127.0.0.1:%1").arg(kamailio_->port())}, {"active", true}}});
    MainWindowTest::SetUp();
    // The two times are static and outlive a test, so they are set back here. Left over from an
    // earlier run, they would keep the hook from storing new ones.
    LoginAndCall::login = 0;
    LoginAndCall::invite = 0;
  }
  void TearDown() override {
    // The hook is removed before the base fixture is torn down, so messages sent during that are
    // no longer recorded.
    sipua::sipua_set_cbsip_message(nullptr);
    MainWindowTest::TearDown();
  }
  std::unique_ptr<peers::Kamailio> kamailio_;
  std::unique_ptr<peers::Baresip> baresip_;
};

TEST_F(LateLoginTest, RequestedCallIsPlacedAboutASecondAfterTheLogin) {
  EXPECT_FALSE(window_->CallTheNumber(QStringLiteral("tester"), QStringLiteral("Bob"), false));
  ASSERT_EQ(window_->PostponedActions().size(), 1U);
  EXPECT_TRUE(app_test::wait_until([&] { return notices_.texts().find("the call waits") != std::string::npos; }));

  // The request was made before the launch on purpose: it has to wait in the queue until the login
  // that starts here.
  window_->applicationDidFinishLaunching();
  // The launch starts the stack, whose start forgets any hook; the login's REGISTER leaves after the launch returns.
  sipua::sipua_set_cbsip_message(LoginAndCall::keep);
  ASSERT_TRUE(app_test::wait_until([&] { return !phone::NSIP::LoggedServers().isEmpty(); }));
  std::optional<std::string> established;
  ASSERT_TRUE(app_test::wait_until(
      [&] { return (established = baresip_->wait_for_event("CALL_ESTABLISHED", 50ms)).has_value(); }));
  // The call leaves on the login's 200 with the wait after it, not before it and not on its own timer: read off the
  // wire, where no busy machine can shorten the gap.
  ASSERT_NE(LoginAndCall::login.load(), 0);
  // Both times are checked before they are subtracted. With the login still at zero the difference
  // would be huge and the check of the gap would pass without meaning anything.
  ASSERT_NE(LoginAndCall::invite.load(), 0);
  // Both values are ticks of the same steady clock, so their difference is a duration without
  // conversion, and a change of the system time cannot distort it.
  const std::chrono::steady_clock::duration after_login{LoginAndCall::invite - LoginAndCall::login};
  // The limit lies below the wait of about a second, so small differences in timing do not fail
  // the test, while a call sent right at the login does.
  EXPECT_GE(after_login, 700ms) << "the call left before the login's wait";
  EXPECT_TRUE(window_->PostponedActions().empty());
  EXPECT_TRUE(app_test::wait_until([&] { return notices_.texts().find("Calling Bob") != std::string::npos; }));
  EXPECT_TRUE(app_test::wait_until([&] { return line_in_state(*window_, phone::LnStateConnected) != nullptr; }));
  window_->HangUpPressed();
  EXPECT_TRUE(app_test::wait_until([&] { return line_in_state(*window_, phone::LnStateConnected) == nullptr; }));
}

}  // namespace
