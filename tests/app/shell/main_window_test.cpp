// The main window controller under Xvfb, over a settings file in a fresh folder, with python3-dbusmock's
// notification daemon on a private session bus and its logind on a private system bus.
#include <QDBusConnectionInterface>
#include <QKeyEvent>
#include <QProcess>
#include <QSystemTrayIcon>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
// Set only in an AddressSanitizer build by a compiler that knows __has_feature. The two conditions
// are nested because a preprocessor without it could not parse the call, even behind an && on the
// same line.
#define TVX_HAVE_LSAN 1
#endif
#endif

#include "app/Widgets/caret_blink_limit.h"
#include "main_window_fixture.h"

namespace {

using namespace shell_test;
using app::NMainWindow;
using platform::QuitController;

TEST_F(MainWindowTest, QuitCountdownCountsDownRefusesASecondAlertAndStopsWhenAnswered) {
  ASSERT_TRUE(window_->Alert().DisplayQuitMessage());
  EXPECT_EQ(alert_info(), QStringLiteral("Quitting in 9 s"));
  // Both kinds of alert are refused while one is shown, and the text read afterwards proves that
  // the refused ones neither replaced it nor restarted its count.
  EXPECT_FALSE(window_->Alert().DisplayMessage("VMMessage", "VMInfo"));
  EXPECT_FALSE(window_->Alert().DisplayQuitMessage());
  EXPECT_EQ(alert_info(), QStringLiteral("Quitting in 9 s"));
  EXPECT_TRUE(app_test::wait_until([&] { return window_->Alert().SecondsLeft() == 8; }));

  // Cancelled, then a new countdown at once: the old one's next tick must not count it down or press it.
  run_for(500);
  alert_button(1)->click();
  EXPECT_FALSE(window_->Alert().IsDisplayed());
  ASSERT_TRUE(window_->Alert().DisplayQuitMessage());
  // The cancelled countdown was about 500 ms past its tick, so a tick left over from it would fall
  // about 500 ms into the new one. At 700 ms that moment has passed while the new countdown's own
  // first tick, at 1000 ms, is still to come: 9 must still stand.
  run_for(700);
  EXPECT_EQ(window_->Alert().SecondsLeft(), 9);
  EXPECT_TRUE(app_test::wait_until([&] { return window_->Alert().SecondsLeft() == 8; }));
  run_for(300);
  // 300 ms after its first tick the new countdown must still read 8; a 7 would mean that two
  // timers drive it.
  EXPECT_EQ(window_->Alert().SecondsLeft(), 8);
  EXPECT_TRUE(window_->Alert().IsDisplayed());
  alert_button(1)->click();
  EXPECT_EQ(terminations_, 0);
}

// The same history command is sent twice, with the alert shown and after it is closed. Only the
// second may move the tabs from 0 to 2, which shows that the alert held back the first and not
// some other state.
TEST_F(MainWindowTest, WithTheAlertShownOnlyTheCloseButtonActsAndTheMenuIsDisabled) {
  ASSERT_TRUE(window_->Alert().DisplayQuitMessage());
  tabs()->setCurrentIndex(0);
  QAction* history = menu_item(24);
  ASSERT_NE(history, nullptr);
  window_->Action(history);
  EXPECT_EQ(tabs()->currentIndex(), 0);
  for (QMenu* menu : window_->MainMenu().findChildren<QMenu*>()) {
    // Called by hand for each menu, as no menu is opened here.
    window_->validateMenuItems(*menu);
    for (QAction* item : menu->actions()) EXPECT_FALSE(item->isEnabled()) << item->text().toStdString();
  }
  alert_button(1)->click();
  window_->Action(history);
  EXPECT_EQ(tabs()->currentIndex(), 2);
}

// From another tab the first press only brings back tab 0 and leaves the view on it as it was; the
// second press, now on tab 0, switches to the call view. ChangeViewIntoKey takes 2 for the call
// view and 1 for the keypad, and returns whether it changed anything.
TEST_F(MainWindowTest, KeypadCommandReturnsToThePhoneTabFirstThenSwitchesTheView) {
  tabs()->setCurrentIndex(1);
  QAbstractButton* keypad = tagged<QAbstractButton>(26);
  window_->Action(keypad);
  EXPECT_EQ(tabs()->currentIndex(), 0);
  EXPECT_FALSE(window_->CallViewShown());
  window_->Action(keypad);
  EXPECT_TRUE(window_->CallViewShown());
  // A second switch to the call view changes nothing.
  EXPECT_FALSE(window_->ChangeViewIntoKey(2));
  EXPECT_TRUE(window_->ChangeViewIntoKey(1));
  EXPECT_FALSE(window_->CallViewShown());
}

// One menu item serves both directions and its tag holds the state: 97 puts the window on top and
// becomes 96, and 96 undoes that and becomes 97. The flag is read from the native window's handle,
// so a change that stayed in the widget would not pass.
TEST_F(MainWindowTest, StayOnTopAlternatesOnTheSameItem) {
  QAction* item = menu_item(97);
  ASSERT_NE(item, nullptr);
  window_->Action(item);
  EXPECT_TRUE(window_->Window()->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(item->property("tag").toInt(), 96);
  window_->Action(item);
  EXPECT_FALSE(window_->Window()->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(item->property("tag").toInt(), 97);
}

// The window must be hidden before Unhide, or the fade-in would not start from nothing. The
// opacity is compared exactly, so a fade that ended one tick early, at 24 * 0.04 = 0.96, would
// time out.
TEST_F(MainWindowTest, FadeInReachesFullOpacityAndFadeOutHides) {
  window_->FadeWindowOut(true, false);
  EXPECT_TRUE(app_test::wait_until([&] { return !window_->Window()->isVisible(); }));
  window_->Unhide();
  // 25 ticks of 0.04: the window is fully opaque again.
  EXPECT_TRUE(app_test::wait_until([&] { return window_->Window()->windowOpacity() == 1.0; }));
  EXPECT_TRUE(window_->Window()->isVisible());
}

TEST_F(MainWindowTest, ProtocolLightByLoggedInAccountsAndTransport) {
  struct Case {
    int logged_in;
    int transport;
    const char* picture;
    QRgb colour;
  };
  // With nobody logged in the light is red; with somebody logged in the transport decides, green
  // for UDP and blue for TLS.
  const Case cases[] = {{0, engine::PHONE_TRANSPORT_UDP, "light_2", 0xe0352b},
                        {1, engine::PHONE_TRANSPORT_UDP, "light_1", 0x28c940},
                        {2, engine::PHONE_TRANSPORT_TLS, "light_3", 0x2b6fe0}};
  for (const Case& c : cases) {
    gPhoneConfig.transport = c.transport;
    window_->DisplayProtocol(c.logged_in);
    EXPECT_EQ(tagged<QLabel>(93)->property("picture").toString(), QString::fromLatin1(c.picture));
    // rgb() carries the alpha in its top byte, so 0xff28c940 is masked to 0x28c940 before the
    // comparison. The property tells which picture was chosen, the pixel that it was really drawn.
    EXPECT_EQ(light_pixel().rgb() & 0xffffff, c.colour) << c.picture;
  }
  // The phone configuration is global, so later tests in the same process would otherwise start
  // with TLS.
  gPhoneConfig.transport = engine::PHONE_TRANSPORT_UDP;
}

// The state is a set of bits, 1 for missed calls and 2 for voice mail, so adding 1 and then 2
// gives 3, and removing 3 clears both in one call. Without a badge the application icon is null.
// The value 4 is outside the set: it is logged and must not bring up an icon.
TEST_F(MainWindowTest, DockStateBadges) {
  EXPECT_EQ(NMainWindow::DockBadgeName(1), QStringLiteral("tvx_mc"));
  EXPECT_EQ(NMainWindow::DockBadgeName(2), QStringLiteral("tvx_vm"));
  EXPECT_EQ(NMainWindow::DockBadgeName(3), QStringLiteral("tvx_mc_vm"));
  window_->AddDockState(1u);
  window_->AddDockState(2u);
  EXPECT_EQ(window_->DockState(), 3u);
  EXPECT_FALSE(QApplication::windowIcon().isNull());
  window_->RemoveDockState(3u);
  EXPECT_TRUE(QApplication::windowIcon().isNull());
  LoggedWarnings warnings;
  window_->AddDockState(4u);
  EXPECT_TRUE(LoggedWarnings::lines.contains(QStringLiteral("Dock icon wrong state")));
  EXPECT_TRUE(QApplication::windowIcon().isNull());
}

// A tray host on the private session bus: a StatusNotifierWatcher that prints each item registering with it.
constexpr char kTrayWatcher[] = R"(
import sys
from gi.repository import Gio, GLib
node = Gio.DBusNodeInfo.new_for_xml("""<node><interface name="org.kde.StatusNotifierWatcher">
<method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
<method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
<property name="RegisteredStatusNotifierItems" type="as" access="read"/>
<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
<property name="ProtocolVersion" type="i" access="read"/>
<signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
</interface></node>""")
items = []
def call(bus, sender, path, interface, method, arguments, invocation):
    if method == "RegisterStatusNotifierItem":
        items.append(arguments[0])
        print("ITEM", sender, arguments[0], flush=True)
    invocation.return_value(None)
def get(bus, sender, path, interface, name):
    if name == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    if name == "ProtocolVersion":
        return GLib.Variant("i", 0)
    return GLib.Variant("as", items)
flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
bus = Gio.DBusConnection.new_for_address_sync(sys.argv[1], flags, None, None)
bus.register_object("/StatusNotifierWatcher", node.interfaces[0], call, get, None)
Gio.bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                               lambda *_: print("READY", flush=True), None)
GLib.MainLoop().run()
)";

// The window's session bus is the private one, where a tray host runs.
class TrayHostTest : public MainWindowTest {
 protected:
  // notices_ belongs to the base class and already exists here. The address must be set before the
  // first use of QDBusConnection::sessionBus(), which keeps the connection it makes.
  TrayHostTest() { qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString(notices_.address())); }
  ~TrayHostTest() override {
    // The host's main loop does not end by itself. Waiting after the kill keeps QProcess from
    // being destroyed with its child still running.
    host_.kill();
    host_.waitForFinished();
  }
  void SetUp() override {
    host_.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"), QString::fromLatin1(kTrayWatcher), QString::fromStdString(notices_.address())});
    // READY is printed once the host owns the watcher's name, and its object is registered before
    // that, so from here on a tray item can register. The host must stand before the base SetUp
    // makes the window.
    ASSERT_TRUE(app_test::wait_until([&] { return host_output().contains(QLatin1String("READY")); }, 15000))
        << host_output().toStdString();
    {
      // Qt's first look for a tray host keeps the meta-object of its D-Bus interface for good; it answers from a
      // cache afterwards.
#ifdef TVX_HAVE_LSAN
      __lsan::ScopedDisabler qt_keeps_it;
#endif
      // Qt takes the session bus and its answer about a tray once a process: another test before this one in the
      // same process (not so under ctest, which runs each alone) took them without the host.
      const QDBusConnectionInterface* session = QDBusConnection::sessionBus().interface();
      // The skip returns from SetUp before the window is made, so window_ stays null and the test
      // body does not run.
      if (session == nullptr || !session->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")))
        GTEST_SKIP() << "the process chose its session bus before this test";
      ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    }
    MainWindowTest::SetUp();
  }
  QString host_output() {
    // Each read empties the process's buffers, so the text is gathered in output_; otherwise a
    // line read while waiting for READY would be lost to the later search for ITEM.
    output_ += QString::fromUtf8(host_.readAllStandardOutput() + host_.readAllStandardError());
    return output_;
  }
  // The tray item's tooltip as the host reads it: gdbus's text of the ToolTip property.
  QString tooltip(const QString& sender) const {
    QProcess gdbus;
    gdbus.start(
        QStringLiteral("gdbus"),
        {QStringLiteral("call"), QStringLiteral("--address"), QString::fromStdString(notices_.address()),
         QStringLiteral("--dest"), sender, QStringLiteral("--object-path"), QStringLiteral("/StatusNotifierItem"),
         QStringLiteral("--method"), QStringLiteral("org.freedesktop.DBus.Properties.Get"),
         QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("ToolTip")});
    // The tray item is served by this same process, so a blocking wait for gdbus would keep the
    // answer from being given. The standard error is added so that a failed call shows its reason
    // in the test's message.
    EXPECT_TRUE(app_test::wait_until([&] { return gdbus.state() == QProcess::NotRunning; }, 15000));
    return QString::fromUtf8(gdbus.readAllStandardOutput() + gdbus.readAllStandardError());
  }
  QProcess host_;
  QString output_;
};

// The sender of the registration is the bus name under which the item can be read, so the test
// first takes it from the host's output and then asks that name for the tooltip after each change
// of state.
TEST_F(TrayHostTest, TheTrayTooltipTellsTheDockBadge) {
  QString sender;
  ASSERT_TRUE(app_test::wait_until([&] {
    // From "READY", "ITEM :1.7 name" this takes what follows the first "ITEM " and of that the
    // part up to the next space, ":1.7". Until an item has registered the result is empty and the
    // wait goes on.
    sender = host_output().section(QStringLiteral("ITEM "), 1).section(QLatin1Char(' '), 0, 0).trimmed();
    return !sender.isEmpty();
  })) << host_output().toStdString();
  struct Case {
    unsigned add, remove;
    const char* shown;
  };
  // The steps build on each other, so their order counts: the state goes 0, 1, 3, 2, 0. gdbus
  // prints a string in quotes with its line break as \n, and the closing quote in the expected
  // text makes a tooltip with a further line fail.
  const Case cases[] = {{1u, 0u, "'Tavrinolex\\nMissed calls'"},
                        {2u, 0u, "'Tavrinolex\\nMissed calls\\nVoice mail waiting'"},
                        {0u, 1u, "'Tavrinolex\\nVoice mail waiting'"},
                        {0u, 2u, "'Tavrinolex'"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    if (c.add != 0) window_->AddDockState(c.add);
    if (c.remove != 0) window_->RemoveDockState(c.remove);
    const QString shown = tooltip(sender);
    EXPECT_TRUE(shown.contains(QLatin1String(c.shown))) << shown.toStdString();
  }
}

TEST_F(MainWindowTest, NoticesCarryTheirPictureUrgencyAndClickAction) {
  engine::set_listen_address("127.0.0.1");
  // The launch asks the server what it offers: the mock takes markup.
  window_->applicationDidFinishLaunching();
  struct Case {
    const char* name;
    const char* picture;
    int urgency;
    bool clickable;
  };
  // The incoming call must stay third, as its notice is addressed by number below. It alone is
  // critical, urgency 2, and alone has the "default" action, which a server invokes for a click on
  // the notice.
  const Case cases[] = {{"Logged in", "growlloggedin.png", 1, false},
                        {"Login error", "growlloggingerr.png", 1, false},
                        {"Incoming call", "growlincommingcall.png", 2, true}};
  for (const Case& c : cases) {
    window_->SendEventToGrowl(QString::fromLatin1(c.name), QStringLiteral("alice"), QStringLiteral("text"));
    std::optional<platform_test::PostedNotice> notice;
    ASSERT_TRUE(app_test::wait_until([&] { return (notice = notices_.notice_with_picture(c.picture)).has_value(); }))
        << c.name << "\n"
        << notices_.texts();
    // Without the hint a server shows the normal urgency, 1.
    EXPECT_EQ(notice->hints.value(QStringLiteral("urgency"), 1).toInt(), c.urgency) << c.name;
    EXPECT_EQ(notice->actions.contains(QStringLiteral("default")), c.clickable) << c.name;
  }

  // Peer text reaches the markup body escaped.
  window_->SendEventToGrowl(QStringLiteral("New message"), QStringLiteral("Message"), QStringLiteral("<b>&x"));
  EXPECT_TRUE(app_test::wait_until([&] { return notices_.texts().find("&lt;b&gt;&amp;x") != std::string::npos; }))
      << notices_.texts();

  // The call notice's click brings the hidden window back.
  window_->HideMe();
  // Checked first, as the wait below would pass at once if the window had stayed visible.
  ASSERT_FALSE(window_->Window()->isVisible());
  // Notice 3 is the incoming call, third of the cases above; a notice posted earlier in this test
  // would shift the number.
  notices_.invoke_action(3, QStringLiteral("default"));
  EXPECT_TRUE(app_test::wait_until([&] { return window_->Window()->isVisible(); }));
}

// The paint events that reach the widgets of one window.
class PaintCount : public QObject {
 public:
  // A filter on the application sees the events of all widgets in this thread, so child widgets
  // need no filter of their own. QObject's destructor removes it.
  explicit PaintCount(QWidget& window) : window_(window) { QApplication::instance()->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    // widget->window() is the top-level window, so paints of children count and those of other
    // windows do not. The event is then passed on, so painting goes on as usual.
    if (event->type() == QEvent::Paint && widget != nullptr && widget->window() == &window_) ++count;
    return QObject::eventFilter(watched, event);
  }

 private:
  QWidget& window_;
};

TEST_F(MainWindowTest, WindowAtRestPaintsNothingOnceTheCaretRestsAndAKeyMakesItBlinkAgain) {
  const int flash_ms = QApplication::cursorFlashTime();
  // A flash time of 0 means that the caret does not blink, and then there would be nothing to
  // limit.
  ASSERT_GT(flash_ms, 0);
  app::CaretBlinkLimit caret{std::chrono::milliseconds(flash_ms)};
  QWidget* window = window_->Window();
  window->activateWindow();
  // The caret blinks only in the focused widget of the active window, so without this the later
  // count of 0 would prove nothing.
  ASSERT_TRUE(app_test::wait_until([&] { return window->isActiveWindow() && QApplication::focusWidget() != nullptr; }));
  PaintCount paints(*window);
  ASSERT_TRUE(app_test::wait_until([&] { return paints.count > 0; })) << "the caret blinks at first";
  ASSERT_TRUE(app_test::wait_until([&] { return caret.Resting(); }));
  run_for(flash_ms / 2);  // the paint of the caret left shown
  paints.count = 0;
  // Four blinks' time of event-loop turns.
  run_for(2 * flash_ms);
  EXPECT_EQ(paints.count, 0);

  // Shift is a key press that types no text, so the paints that follow come from the caret and not
  // from an edit.
  QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
  QApplication::sendEvent(QApplication::focusWidget(), &shift);
  EXPECT_FALSE(caret.Resting());
  // The flash time is a setting of the whole application; the key must bring back the value read
  // at the start.
  EXPECT_EQ(QApplication::cursorFlashTime(), flash_ms);
  EXPECT_TRUE(app_test::wait_until([&] { return paints.count > 0; }));
}

// The window hides within the request itself, while the end comes later from the event loop. The
// second request is followed for 1500 ms, longer than the delay of about a second, so another end
// would be seen.
TEST_F(MainWindowTest, QuitWithNobodyLoggedInEndsAfterAboutASecond) {
  quit_.RequestQuit();
  EXPECT_FALSE(window_->Window()->isVisible());
  EXPECT_EQ(terminations_, 0);
  EXPECT_TRUE(app_test::wait_until([&] { return terminations_ == 1; }));
  quit_.RequestQuit();
  run_for(1500);
  EXPECT_EQ(terminations_, 1);
}

}  // namespace

namespace {

TEST_F(LoggedInWindowTest, QuitWithARestartPendingLogsOffWithoutTheCountdown) {
  // Without this the last check, that the binding is gone, would also pass if there had been none.
  ASSERT_TRUE(bound());
  window_->Restart(QString::fromStdString((folder_.path() / "nowhere").string()));
  EXPECT_TRUE(app_test::wait_until([&] { return !window_->Window()->isVisible(); }));
  EXPECT_FALSE(window_->Alert().IsDisplayed());
  // The answer to the un-REGISTER ends the application before the 5 s wait.
  EXPECT_TRUE(app_test::wait_until([&] { return terminations_ == 1; }));
  EXPECT_FALSE(bound());
}

// Takes both answers to the countdown in turn: button 1 leaves the program running, and button 2
// starts the log-off.
TEST_F(LoggedInWindowTest, CancelledCountdownKeepsRunningAndQuitWithoutAnswerEndsFiveSecondsAfterStop) {
  quit_.RequestQuit();
  ASSERT_TRUE(window_->Alert().IsDisplayed());
  alert_button(1)->click();
  // Longer than the delay of a quit with nobody logged in, so an end still pending after the
  // cancel would show.
  run_for(1500);
  EXPECT_EQ(terminations_, 0);
  EXPECT_TRUE(window_->Window()->isVisible());

  // With the server stopped the log-off gets no answer, so only the program's own time limit can
  // end it.
  kamailio_->stop();
  quit_.RequestQuit();
  ASSERT_TRUE(window_->Alert().IsDisplayed());
  alert_button(2)->click();
  // Still running after 3 s shows that it waits for an answer; the wait below then sees the limit
  // end it.
  run_for(3000);
  EXPECT_EQ(terminations_, 0);
  EXPECT_TRUE(app_test::wait_until([&] { return terminations_ == 1; }));
}

}  // namespace
