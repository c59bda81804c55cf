// The dial entries of the running program's service, called with gdbus as other programs call them: the main window
// controller under Xvfb, logged in at a real kamailio, its service on a private session bus (python3-dbusmock's
// notification daemon runs there too), logind's mock on a private system bus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "app/MainWindow/nmain_window.h"
#include "engine/calls/phone_config.h"
#include "gui_wait.h"
#include "logind_mock.h"
#include "notifications_mock.h"
#include "peers/baresip.h"
#include "peers/kamailio.h"
#include "peers/temp_dir.h"
#include "phone/ncalls.h"
#include "phone/nline.h"
#include "phone/nlines.h"
#include "phone/nsip.h"
#include "platform/bundle.h"
#include "platform/user_defaults.h"
#include "stand_in_address_book.h"

namespace {

using app::NMainWindow;

// What one call to the service came back with. The two callers below set ok when their helper
// process ended normally with exit code 0, so an error reply counts as not ok although the process
// itself ran.
struct BusAnswer {
  bool ok = false;
  QString text;  // gdbus's output, or its error
};

// Builds one complete program per test: SetUp brings the window to the end of
// applicationWillFinishLaunching, and finish_launching takes it on to a logged-in state. The gap
// lets a test look at the service before the launch is complete. The window and the service run on
// the test's own thread, so any wait for them must keep the event loop running.
class DialEntries : public ::testing::Test {
 protected:
  // The members are built before this body runs, so these variables reach what is started later,
  // such as kamailio and the window, but not the two mocks.
  DialEntries() {
    // Gives each of the three XDG folders its own place under the temporary folder, so that
    // settings and call lists of the person running the test are not used.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
      qputenv(name, QByteArray::fromStdString((folder_.path() / name).string()));
    // Names a socket that does not exist, which keeps a PulseAudio client from reaching a real
    // sound server.
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse");
  }

  // The order matters: kamailio's port is needed for account_, account_ goes into the settings
  // file and perhaps into the launch arguments, and the file must be complete before the window is
  // built.
  void SetUp() override {
    kamailio_ = peers::Kamailio::start();
    ASSERT_NE(kamailio_, nullptr);
    engine::set_listen_address("127.0.0.1");
    account_ = QStringLiteral("127.0.0.1:%1").arg(kamailio_->port());
    const QString path = platform::UserDefaults::standard_path();
    // QFile::open creates a file but no folders, and the fresh configuration folder is still
    // empty.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(
                   QJsonObject{{"sipArray",
                                QJsonArray{QJsonObject{{"user", "alice"}, {"address", account_}, {"active", true}}}}})
                   .toJson());
    // Closing writes out what QFile still buffers, so the whole JSON is on disk before the window
    // is built.
    file.close();
    // Both senders address this bus name. It is claimed on the connection that the window then
    // gets as its session bus.
    ASSERT_TRUE(notices_.bus().registerService(QString::fromLatin1(platform::kBundleIdentifier)));
    NMainWindow::Launch launch;
    // Virtual, so a derived fixture can add a link. Called here rather than in the constructor,
    // where the override would not be reached and account_ would still be empty.
    launch.arguments = launch_arguments();
    launch.application_folder = QStringLiteral(TVX_BUNDLE_DIR);
    launch.session_bus = notices_.bus();
    launch.system_bus = logind_.bus();
    window_ = std::make_unique<NMainWindow>(quit_, launch);
    window_->applicationWillFinishLaunching();
  }

  // The program's arguments: argv[0] only, a start without a URL.
  virtual QStringList launch_arguments() const { return {QStringLiteral("tavrinolex")}; }

  // GoogleTest runs this even after a fatal failure in SetUp, hence the null test. No ASSERT
  // stands between claiming the name and building the window, so a null window also means the name
  // was not obtained.
  void TearDown() override {
    if (window_ != nullptr) notices_.bus().unregisterService(QString::fromLatin1(platform::kBundleIdentifier));
  }

  // Completes the launch and runs the event loop for up to 15 seconds until a server counts as
  // logged in. A failing ASSERT here leaves just this helper; the calling test goes on.
  void finish_launching() {
    window_->applicationDidFinishLaunching();
    QElapsedTimer timer;
    timer.start();
    while (phone::NSIP::LoggedServers().isEmpty() && timer.elapsed() < 15000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_FALSE(phone::NSIP::LoggedServers().isEmpty());
  }

  // baresip registered at kamailio as "tester"; null when it did not come up.
  std::unique_ptr<peers::Baresip> start_tester() const {
    peers::BaresipOptions options;
    options.registrar = account_.toStdString();
    auto baresip = peers::Baresip::start(options);
    // A started process is not enough: kamailio can route a call to "tester" once its location
    // table, read with ul.dump, holds that name. If that does not happen within 10 seconds, the
    // peer is destroyed on return and the caller gets null.
    const bool registered =
        baresip != nullptr &&
        app_test::wait_until([&] { return kamailio_->rpc("ul.dump").find("tester") != std::string::npos; }, 10000);
    return registered ? std::move(baresip) : nullptr;
  }

  // Calls the method with gdbus, its arguments in GVariant text, while this thread's loop serves the call.
  BusAnswer call(const QString& method, const QStringList& arguments = {}) const {
    QProcess gdbus;
    // Started without blocking, because the method is served on this same thread: a blocking wait
    // for gdbus would keep the program from answering it.
    gdbus.start(QStringLiteral("gdbus"),
                QStringList{QStringLiteral("call"), QStringLiteral("--address"),
                            QString::fromStdString(notices_.address()), QStringLiteral("--dest"),
                            QString::fromLatin1(platform::kBundleIdentifier), QStringLiteral("--object-path"),
                            QStringLiteral("/com/qelm/Tavrinolex"), QStringLiteral("--timeout"), QStringLiteral("10"),
                            QStringLiteral("--method"), QStringLiteral("com.qelm.Tavrinolex.") + method} +
                    arguments);
    // The 15 seconds here outlast gdbus's own limit of 10, so an unanswered call ends as a gdbus
    // error with its text and not as a process cut off halfway.
    EXPECT_TRUE(app_test::wait_until([&] { return gdbus.state() == QProcess::NotRunning; }, 15000));
    const bool ok = gdbus.exitStatus() == QProcess::NormalExit && gdbus.exitCode() == 0;
    // Joins both streams, since gdbus prints a reply on one and an error on the other; cases can
    // then search one text.
    return {ok, QString::fromUtf8(gdbus.readAllStandardOutput() + gdbus.readAllStandardError()).trimmed()};
  }

  // The same from glib's Python binding, the arguments as one GVariant tuple ("('555',)"), sent without reading the
  // interface first, as a careless sender would.
  BusAnswer send(const QString& method, const QString& arguments) const {
    // Needed beside call() because gdbus reads the interface and fits the arguments to its
    // signature, so a wrong type might fail before it is sent. A GLib error's message carries the
    // D-Bus error name, which is printed for the caller to search. The 10000 is in milliseconds,
    // the same limit as gdbus's 10 seconds.
    static const char kSender[] =
        "import sys\n"
        "from gi.repository import Gio, GLib\n"
        "flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION\n"
        "bus = Gio.DBusConnection.new_for_address_sync(sys.argv[1], flags, None, None)\n"
        "try:\n"
        "    print(bus.call_sync('com.qelm.Tavrinolex', '/com/qelm/Tavrinolex', 'com.qelm.Tavrinolex', sys.argv[2],\n"
        "                        GLib.Variant.parse(None, sys.argv[3], None, None), None, 0, 10000, None))\n"
        "except GLib.Error as e:\n"
        "    print(e.message)\n"
        "    sys.exit(1)\n";
    QProcess sender;
    // With -c, Python puts "-c" into sys.argv[0], so address, method and arguments arrive as
    // argv[1] to argv[3].
    sender.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral("-c"), QString::fromLatin1(kSender),
                             QString::fromStdString(notices_.address()), method, arguments});
    EXPECT_TRUE(app_test::wait_until([&] { return sender.state() == QProcess::NotRunning; }, 15000));
    const bool ok = sender.exitStatus() == QProcess::NormalExit && sender.exitCode() == 0;
    return {ok, QString::fromUtf8(sender.readAllStandardOutput() + sender.readAllStandardError()).trimmed()};
  }

  // The line that waits with a number for the call button; null for none.
  phone::NLine* dial_line() const {
    // Looks at slots 1 to 5 and takes the first one in the dialing state.
    for (int slot = 1; slot < 6; ++slot) {
      phone::NLine* line = window_->Lines().line(slot);
      if (line->State() == phone::LnStateDialing) return line;
    }
    return nullptr;
  }
  // The newest number of the Dialled list; empty for none.
  QString last_dialled() const {
    // The list is read newest first, each entry being a map with the number under "number".
    const QVariantList numbers = window_->Calls().LastNumbers(phone::NCalls::Dialled);
    return numbers.isEmpty() ? QString() : numbers.first().toMap().value(QStringLiteral("number")).toString();
  }
  // Empty both when no line is dialing and when the dialing line has no text.
  QString dial_text() const { return dial_line() != nullptr ? dial_line()->text(QStringLiteral("dial")) : QString(); }
  // Puts `text` on the dial line, so that a request that changes nothing leaves it there.
  void set_dial_text(const QString& text) {
    // Without a dialing line there is nothing to write to, so one is opened first with the mode
    // that does not place a call. The text is then written directly, so it stands there exactly as
    // given in either case.
    if (dial_line() == nullptr) window_->CallTheNumber(text, QString::fromLatin1(NMainWindow::kDialNotCall), false);
    ASSERT_NE(dial_line(), nullptr);
    dial_line()->setValue(text, QStringLiteral("dial"));
  }

  // Members are destroyed from last to first: the window goes while the quit controller, kamailio,
  // the mocks and the folder still exist. Keep window_ last and folder_ first.
  peers::TempDir folder_{"tvx-entries-"};
  platform_test::NotificationsMock notices_{"body body-markup actions icon-static"};
  platform_test::LogindMock logind_;
  std::unique_ptr<peers::Kamailio> kamailio_;
  QString account_;
  platform::QuitController quit_;
  std::unique_ptr<NMainWindow> window_;
};

// No request in the cases carries this word, so finding it on the dial line afterwards shows that
// the request left the line alone.
constexpr char kUnchanged[] = "unchanged";
constexpr char kInvalidArgs[] = "org.freedesktop.DBus.Error.InvalidArgs";

// One request and its expected outcome. The arguments are GVariant text, one string per method
// parameter, so a text parameter needs its own quotes inside the C++ string.
struct EntryCase {
  const char* what;
  QString method;
  QStringList arguments;
  const char* error;  // a text of the error; null for success
  QString dial;       // the dial line afterwards
};

class LaunchedDialEntries : public DialEntries {
 protected:
  void SetUp() override {
    DialEntries::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function. Without this test,
    // finish_launching would then use a window that may not exist.
    if (HasFatalFailure()) return;
    finish_launching();
  }
  // Each case starts from a dial line that says kUnchanged.
  void check(const QList<EntryCase>& cases) {
    for (const EntryCase& c : cases) {
      SCOPED_TRACE(c.what);
      set_dial_text(QString::fromLatin1(kUnchanged));
      const BusAnswer answer = call(c.method, c.arguments);
      if (c.error == nullptr) {
        EXPECT_TRUE(answer.ok) << answer.text.toStdString();
      } else {
        EXPECT_FALSE(answer.ok);
        // Looks for a part of the error text, so a case can name either an error name or a code
        // inside the message.
        EXPECT_TRUE(answer.text.contains(QLatin1String(c.error))) << answer.text.toStdString();
      }
      // Read without a further wait: the change has to be there by the time the answer has come
      // back.
      EXPECT_EQ(dial_text(), c.dial);
    }
  }
};

// A wrong number of items succeeds and does nothing, whereas three items with a wrong type give an
// error. The flag is judged by its low byte: 256 is 0x0100, whose low byte is 0, so it fills the
// line just as flag 0 does.
TEST_F(LaunchedDialEntries, DialerEventFillsTheDialLineAndRefusesWrongItems) {
  check({
      {"flag 0 fills only", "DialerEvent", {"[<b'4.2'>, <b'5551234'>, <int16 0>]"}, nullptr, "5551234"},
      {"text items, flag 256: low byte 0", "DialerEvent", {"[<'4.2'>, <'5552222'>, <int16 256>]"}, nullptr, "5552222"},
      {"two items: nothing", "DialerEvent", {"[<b'4.2'>, <b'5550000'>]"}, nullptr, kUnchanged},
      {"four items: nothing", "DialerEvent", {"[<b'4.2'>, <b'5550000'>, <int16 0>, <int16 0>]"}, nullptr, kUnchanged},
      {"number not text", "DialerEvent", {"[<b'4.2'>, <int32 5>, <int16 0>]"}, "-1700", kUnchanged},
      {"flag not 16 bits", "DialerEvent", {"[<b'4.2'>, <b'555'>, <int32 0>]"}, "-1700", kUnchanged},
  });
  // Only the first 1023 bytes of a longer number are taken.
  set_dial_text(kUnchanged);
  // 1100 digits go in and 1023 are expected back, with the call still succeeding. A digit is one
  // byte in UTF-8, so bytes and characters count the same here.
  ASSERT_TRUE(call("DialerEvent", {QStringLiteral("[<b'4.2'>, <'%1'>, <int16 0>]").arg(QString(1100, u'7'))}).ok);
  EXPECT_EQ(dial_text(), QString(1023, u'7'));
}

TEST_F(LaunchedDialEntries, ArgumentsOfTheWrongTypeAreRefusedByTheProgram) {
  // Dial and SendSMS lack their second argument, Show gets one though it takes none, and the
  // others get a value of the wrong type.
  const QList<std::pair<QString, QString>> wrong = {
      {"DialerEvent", "('5553333',)"}, {"AddressBookEvent", "('5553333',)"}, {"GetURL", "(5,)"},
      {"Dial", "('5553333',)"},        {"SendSMS", "('5553333',)"},          {"Show", "('5553333',)"},
  };
  for (const auto& [method, arguments] : wrong) {
    set_dial_text(QString::fromLatin1(kUnchanged));
    const BusAnswer answer = send(method, arguments);
    EXPECT_FALSE(answer.ok) << method.toStdString();
    EXPECT_TRUE(answer.text.contains(QLatin1String(kInvalidArgs))) << answer.text.toStdString();
    EXPECT_EQ(dial_text(), kUnchanged) << method.toStdString();
  }
  // The same sender with a fitting argument gets through, which shows that the refusals above come
  // from the arguments and not from this way of sending.
  EXPECT_TRUE(send(QStringLiteral("GetURL"), QStringLiteral("('sip:55',)")).ok);
  EXPECT_EQ(dial_text(), "55");
}

TEST_F(LaunchedDialEntries, AddressBookEventKeepsWholeCharactersWithinItsBound) {
  // Writes the data as a GVariant byte array, for example "@ay [52, 52]" for "44". The cast keeps
  // bytes above 127 positive: 0xe2 becomes 226, not -30. The @ay prefix gives the type, which an
  // empty list could not show by itself.
  const auto bytes = [](const QByteArray& data) {
    QStringList items;
    for (const char byte : data) items << QString::number(static_cast<unsigned char>(byte));
    return QStringLiteral("@ay [%1]").arg(items.join(QStringLiteral(", ")));
  };
  // Three bytes in UTF-8, used to probe the bound of 255 bytes. After 254 sixes just one of its
  // bytes would fit, so the whole character goes and 254 sixes remain. After 252 sixes it ends
  // exactly at 255 and stays, while the "9" is dropped.
  const QByteArray euro = "\xe2\x82\xac";
  // The number is dialled at once: what reached the call button is the newest number of the Dialled list.
  const QList<std::pair<QByteArray, QString>> cases = {
      {QByteArray(300, '6'), QString(255, u'6')},
      {QByteArray(254, '6') + euro + "12", QString(254, u'6')},
      {QByteArray(252, '6') + euro + "9", QString(252, u'6') + QChar(0x20AC)},
      {QByteArray("444\0"
                  "555",
                  7),
       "444"},
  };
  // The last case holds a NUL after "444", where the number must end. Its literal is split because
  // "\0555" would be read as the octal escape \055 and a 5, and the length 7 is given because
  // QByteArray would otherwise stop at the NUL.
  for (const auto& entry : cases) {
    const QByteArray& data = entry.first;
    const QString& dialled = entry.second;
    SCOPED_TRACE(dialled.size());
    EXPECT_TRUE(call("AddressBookEvent", {bytes(data)}).ok);
    // The expected numbers all differ, so an entry left by the previous case cannot satisfy this
    // wait.
    EXPECT_TRUE(app_test::wait_until([&] { return last_dialled() == dialled; })) << last_dialled().toStdString();
  }
  check({{"empty data", "AddressBookEvent", {"@ay []"}, "error -1)", kUnchanged}});
}

// Percent codes are decoded one time: %2B49%2030%25 gives "+49 30%". What follows a semicolon is
// dropped even if the semicolon was encoded: bob%3Bmaddr=h ends as "bob". Refused links must leave
// the line as it was.
TEST_F(LaunchedDialEntries, UrlsFillTheDialLineWithTheirNumberOnly) {
  check({
      {"user at a logged account", "GetURL", {"'sip://bob@" + account_ + "'"}, nullptr, "bob"},
      {"both prefixes go", "GetURL", {"'sip:tel:123'"}, nullptr, "123"},
      {"tel: decoded once", "GetURL", {"'tel:%2B49%2030%25'"}, nullptr, "+49 30%"},
      {"parameters and headers go nowhere", "GetURL", {"'sip:bob;maddr=h?Route=%3Csip:x%3E'"}, nullptr, "bob"},
      {"an encoded parameter is cut too", "GetURL", {"'sip:bob%3Bmaddr=h'"}, nullptr, "bob"},
      {"a line break is refused", "GetURL", {"'sip:bob%0d%0aRoute:x'"}, kInvalidArgs, kUnchanged},
      {"invalid UTF-8 is refused", "GetURL", {"'sip:bob%ff'"}, kInvalidArgs, kUnchanged},
      {"invalid UTF-8 before two @ is refused", "GetURL", {"'sip:%ff%fe@@'"}, kInvalidArgs, kUnchanged},
      {"NULs and a lone % are refused", "GetURL", {"'sip:%00%00%00%'"}, kInvalidArgs, kUnchanged},
      {"no user before the @ is refused", "GetURL", {"'sip:@" + account_ + "'"}, kInvalidArgs, kUnchanged},
  });
  set_dial_text(kUnchanged);
  ASSERT_TRUE(call("GetURL", {"'sip://carol@" + account_ + "'"}).ok);
  ASSERT_NE(dial_line(), nullptr);
  // The part after the @ does not show in the dial text, but it must choose the account the line
  // will call through. Both pointers are asserted before the address is read.
  ASSERT_NE(dial_line()->Server(), nullptr);
  EXPECT_EQ(dial_line()->Server()->text(QStringLiteral("address")), account_);
}

// The second argument of Dial is a dictionary of options; with editable set to true the number is
// put on the line for the person to change or call. The blank case has a single space before the
// @, so there is a user part but no number in it.
TEST_F(LaunchedDialEntries, ServicesAndScriptingEntries) {
  check({
      {"one character is ignored", "DialService", {"'7'"}, nullptr, kUnchanged},
      {"two fill the line", "DialService", {"'77'"}, nullptr, "77"},
      {"editable fills only", "Dial", {"'5554444'", "{'editable': <true>}"}, nullptr, "5554444"},
      {"wrong arguments", "Dial", {"'5554444'"}, kInvalidArgs, kUnchanged},
      {"an empty number is refused", "Dial", {"''", "{'editable': <true>}"}, kInvalidArgs, kUnchanged},
      {"invalid UTF-8 is refused", "Dial", {"'sip:%ff@'", "{'editable': <true>}"}, kInvalidArgs, kUnchanged},
      {"a blank number is refused", "Dial", {"' @" + account_ + "'", "{}"}, kInvalidArgs, kUnchanged},
  });
}

TEST_F(LaunchedDialEntries, AMessageWhileLoggedInGoesToTheAddressBookAtOnceUnderItsContactsNameAndNeverWaits) {
  struct Case {
    bool sends;
    const char* number;
    const char* notice;
  };
  // The encoded number decodes to "+49123 " with a space at its end and must still find Ann under
  // "+49123". 555 is not in the book, so the notice shows the number itself.
  const Case cases[] = {{false, "%2B49123%20", "The message to Ann could not be sent"},
                        {true, "%2B49123%20", "Message sent to Ann"},
                        {true, "555", "Message sent to 555"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notice);
    shell_test::StandInAddressBook book;
    book.names = {{QStringLiteral("+49123"), QStringLiteral("Ann")}};
    book.sends = c.sends;
    window_->SetAddressBook(&book);
    const QString number = QStringLiteral("sip:%1@").arg(QLatin1String(c.number)) + account_;
    ASSERT_TRUE(call("SendSMS", {"'" + number + "'", "'hello'"}).ok);
    // The book receives the address as it was sent, still encoded. It is looked at right after the
    // answer, without a wait, which is what makes the sending immediate.
    EXPECT_EQ(book.sent, QStringList{number + QStringLiteral(":hello")});
    EXPECT_TRUE(window_->PostponedActions().empty());
    EXPECT_TRUE(app_test::wait_until([&] { return notices_.texts().find(c.notice) != std::string::npos; }))
        << notices_.texts();
    // Takes the book away from the window before it goes out of scope at the end of this pass.
    window_->SetAddressBook(nullptr);
  }
  EXPECT_EQ(notices_.texts().find("the message waits"), std::string::npos) << notices_.texts();
}

TEST_F(DialEntries, PluginEntriesAnswerOnlyBetweenTheirInstallationAndTheExit) {
  // The typed "@a{sv} {}" can be parsed without knowing the method's signature, which a bare {}
  // cannot. The bytes 52, 52 spell "44".
  const QList<std::pair<QString, QStringList>> plugin_calls = {
      {"DialerEvent", {"[<b'4.2'>, <b'5551234'>, <int16 0>]"}},
      {"AddressBookEvent", {"@ay [52, 52]"}},
      {"DialService", {"'77'"}},
      {"Dial", {"'55'", "@a{sv} {}"}},
      {"SendSMS", {"'55'", "'hi'"}},
  };
  // Asks for the words "not handled" as well as the error name, so an UnknownMethod reply with
  // another text does not pass.
  const auto expect_unknown = [&](const char* when) {
    for (const auto& [method, arguments] : plugin_calls) {
      const BusAnswer answer = call(method, arguments);
      EXPECT_FALSE(answer.ok) << when << " " << method.toStdString();
      EXPECT_TRUE(answer.text.contains(QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")))
          << when << " " << answer.text.toStdString();
      EXPECT_TRUE(answer.text.contains(QLatin1String("not handled"))) << answer.text.toStdString();
    }
  };
  // SetUp has stopped before applicationDidFinishLaunching, so the five plugin methods must still
  // be unknown, although the object already answers on the bus.
  expect_unknown("before the launch");
  // The URL entry and Show answer from the launch's start: the window comes out of hiding.
  window_->HideMe();
  ASSERT_FALSE(window_->Window()->isVisible());
  EXPECT_TRUE(call("Show").ok);
  EXPECT_TRUE(app_test::wait_until([&] { return window_->Window()->isVisible(); }));
  EXPECT_TRUE(call("GetURL", {"'sip:bob'"}).ok);

  finish_launching();
  EXPECT_TRUE(call("DialService", {"'77'"}).ok);
  EXPECT_EQ(dial_text(), "77");
  // Takes the plugin methods away again, while GetURL goes on answering afterwards.
  window_->applicationWillTerminate();
  expect_unknown("after the exit");
  EXPECT_TRUE(call("GetURL", {"'sip:bob'"}).ok);
}

TEST_F(LaunchedDialEntries, CallNowEntriesRingThePeerThroughTheRegistrar) {
  const auto baresip = start_tester();
  ASSERT_NE(baresip, nullptr);
  // Tells whether a call reached baresip within 10 seconds, and ends it so that the next way of
  // calling can be tried.
  const auto rings = [&] {
    bool rang = false;
    // Asks in slices of 50 ms, because the program places its call on this same thread: one long
    // wait for the event would hold up the call it is waiting for.
    app_test::wait_until(
        [&] { return rang = baresip->wait_for_event("CALL_INCOMING", std::chrono::milliseconds(50)).has_value(); },
        10000);
    if (rang) {
      baresip->hangup();
      baresip->wait_for_event("CALL_CLOSED", std::chrono::seconds(5));
    }
    return rang;
  };
  // A link only fills the dial line; the call button then places the call.
  ASSERT_TRUE(call("GetURL", {"'sip:tester@" + account_ + "'"}).ok);
  EXPECT_EQ(dial_text(), "tester");
  window_->AnswerCallPressed();
  EXPECT_TRUE(rings()) << "call button";
  // CALL_CLOSED says that the peer is done; the program has to notice the end as well before the
  // next entry is tried, or two calls could overlap.
  app_test::wait_until([&] { return window_->Lines().NumberOfCalls() == 0; }, 10000);
  // Flag 1 calls at once, where flag 0 in the earlier test just filled the line.
  ASSERT_TRUE(call("DialerEvent", {"[<b'4.2'>, <b'tester'>, <int16 1>]"}).ok);
  EXPECT_TRUE(rings()) << "dialer flag 1";
  app_test::wait_until([&] { return window_->Lines().NumberOfCalls() == 0; }, 10000);
  // The six bytes are the ASCII codes of "tester".
  ASSERT_TRUE(call("AddressBookEvent", {"@ay [116, 101, 115, 116, 101, 114]"}).ok);
  EXPECT_TRUE(rings()) << "address book";
}

// The program started with a link before any account is logged in: the link waits as a postponed action, and the
// login's replay puts the user on the dial line at the link's account, where the call button rings them.
class FirstStartWithUrl : public DialEntries {
 protected:
  // Reads account_, which SetUp fills before it asks for the arguments; the link thus names the
  // port kamailio really uses.
  QStringList launch_arguments() const override {
    return {QStringLiteral("tavrinolex"), QStringLiteral("sip:tester@") + account_};
  }
};

TEST_F(FirstStartWithUrl, TheLinkWaitsForTheLoginAndThenFillsTheDialLine) {
  // The link has been taken in during SetUp, before any login. The stored number has lost its
  // "sip:" but keeps the account, which is also stored separately as the server.
  ASSERT_EQ(window_->PostponedActions().size(), 1U);
  EXPECT_EQ(window_->PostponedActions().front().Number(), "tester@" + account_);
  EXPECT_EQ(window_->PostponedActions().front().Server(), account_);
  EXPECT_EQ(dial_line(), nullptr);
  // The peer registers before the login, so that it can be reached as soon as the link is
  // replayed.
  const auto baresip = start_tester();
  ASSERT_NE(baresip, nullptr);

  finish_launching();
  // A server may count as logged in before the replay has run, hence the wait and not a direct
  // comparison.
  EXPECT_TRUE(app_test::wait_until([&] { return dial_text() == "tester"; }, 10000)) << dial_text().toStdString();
  EXPECT_TRUE(window_->PostponedActions().empty());
  ASSERT_NE(dial_line(), nullptr);
  ASSERT_NE(dial_line()->Server(), nullptr);
  EXPECT_EQ(dial_line()->Server()->text(QStringLiteral("address")), account_);
  // The replay leaves the number on the line without calling, so the call button has to be pressed
  // for baresip to ring.
  window_->AnswerCallPressed();
  EXPECT_TRUE(app_test::wait_until(
      [&] { return baresip->wait_for_event("CALL_INCOMING", std::chrono::milliseconds(50)).has_value(); }, 10000));
}

}  // namespace
