// The crash and support report window under Xvfb, with a temporary HOME holding a crash report and the SIP trace:
//
// - opened for each heading (the start-up offer, the main window's command, a support request): title, message,
//   check box, report, trace and the sender from EMAIL; "-APP-" replaced;
// - an attachment switched off and on again comes back with the user's edits;
// - cancel stores ShowCrash from the check box;
// - send: without a relay the window says so and stays; to aiosmtpd the mail goes with the report and, detached,
//   the trace's "not available" sentence, and the window closes; a relay that is not there leaves the window open
//   with a notice and the comments kept.
#include "app/CrashReport/ncrash_log.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>

#include "app/CrashReport/crash_handler.h"
#include "peers/loopback.h"
#include "peers/temp_dir.h"
#include "phone/ntrace.h"
#include "platform/user_defaults.h"
#include "smtp_server.h"

namespace {

// The part of the report the window is expected to show. SetUp writes it to the file followed by a
// "Binary Images:" section, which must appear neither in the window nor in the mail.
const QString kReport = QStringLiteral("Exception Type:  SIGSEGV\nBacktrace:\n#0 main");
const QString kTrace = QStringLiteral("REGISTER sip:alice@127.0.0.1 SIP/2.0");

class CrashLogWindow : public ::testing::Test {
 protected:
  // The fixture's members, home_ among them, are built before this runs. The environment is set
  // first, ahead of the first call to CrashReportsFolder().
  void SetUp() override {
    ::setenv("XDG_CACHE_HOME", (home_.path() / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
    ::setenv("EMAIL", "alice@example.org", 1);
    std::filesystem::create_directories(app::CrashReportsFolder().toStdString());
    QFile report(app::CrashReportsFolder() + QStringLiteral("/Tavrinolex_2026-03-01-101010_host.crash"));
    ASSERT_TRUE(report.open(QIODevice::WriteOnly));
    report.write(kReport.toUtf8() + "\nBinary Images:\n0x1 libc");
    ASSERT_TRUE(phone::NTrace::OpenTraceFile(true, 0));
    phone::NTrace::StoreText(kTrace.toUtf8());
  }
  void TearDown() override {
    phone::NTrace::CloseTraceFile();
    ::unsetenv("EMAIL");
  }

  // The expectation records a missing child by name but does not stop the test: the null pointer
  // is returned to the caller, so a renamed widget shows up in the log before its first use.
  template <typename T>
  T* child(const char* name) const {
    T* found = log_.window()->findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  // A click on the check box's indicator (the middle of a wide box is past its text, where clicks do nothing).
  static void click_box(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2)); }

  // Opens the window and runs `steps` inside its modal run; a window still open afterwards is closed.
  void open_with(const QString& heading, const std::function<void()>& steps) {
    // OpenCrash blocks in its modal run, so the steps are queued beforehand and run from that
    // event loop. Capturing `steps` by reference works because this method does not return before
    // OpenCrash does. Without the reject() a window left open would keep the modal run, and the
    // test, from ending.
    QTimer::singleShot(0, [this, &steps] {
      steps();
      if (log_.window()->isVisible()) log_.window()->reject();
    });
    log_.OpenCrash(heading);
  }

  void set_relay(const QString& relay) {
    defaults_.set(QStringLiteral("smtpCrashRelay"), relay);
    defaults_.set(QStringLiteral("smtpCrashTo"), QStringLiteral("crash@example.org"));
  }

  // The order of these members matters: defaults_ needs the path of home_, and log_ is built on
  // defaults_. Destruction runs the other way, so the temporary folder goes last.
  peers::TempDir home_{"tvx-crash-window-"};
  platform::UserDefaults defaults_{QString::fromStdString((home_.path() / "defaults.json").string())};
  app::NCrashLog log_{defaults_};
};

TEST_F(CrashLogWindow, OpensFilledForEachHeading) {
  // An empty heading is a case of its own: it takes the "Support" title but keeps the crash
  // message and the check box, while the "Support" heading changes the message and hides the box.
  struct Case {
    QString heading;
    QString title;
    const char* message;
    bool check_box_shown;
  } cases[] = {
      {platform::TextFor(app::CrashLogTexts(), "CrashFound"), platform::TextFor(app::CrashLogTexts(), "CrashFound"),
       "DescCrash", true},
      {QString(), platform::TextFor(app::CrashLogTexts(), "Support"), "DescCrash", true},
      {QStringLiteral("Support"), platform::TextFor(app::CrashLogTexts(), "Support"), "DescProblem", false},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.heading.toStdString());
    open_with(one.heading, [&] {
      EXPECT_TRUE(log_.window()->isVisible());
      EXPECT_EQ(child<QLabel>("iTitle")->text(), one.title);
      EXPECT_EQ(child<QLabel>("iMessage")->text(), platform::TextFor(app::CrashLogTexts(), one.message));
      EXPECT_EQ(child<QCheckBox>("iDontShow")->isVisibleTo(log_.window()), one.check_box_shown);
      // The line break before "Binary Images:" still belongs to the shown text, hence the added
      // newline.
      EXPECT_EQ(child<QPlainTextEdit>("iReport")->toPlainText(), kReport + QLatin1Char('\n'));
      EXPECT_EQ(child<QPlainTextEdit>("iTrace")->toPlainText(), kTrace);
      EXPECT_EQ(child<QLineEdit>("iCrashEMail")->text(), QStringLiteral("alice@example.org"));
    });
  }
  EXPECT_EQ(defaults_.integer(QStringLiteral("ShowCrash")), 1);
  EXPECT_EQ(log_.window()->windowTitle(), QStringLiteral("Tavrinolex problem report - Tavrinolex"));
  EXPECT_FALSE(child<QLabel>("intro")->text().contains(QStringLiteral("-APP-")));
}

TEST_F(CrashLogWindow, DetachedAttachmentComesBackWithEdits) {
  open_with(platform::TextFor(app::CrashLogTexts(), "CrashFound"), [&] {
    for (const char* name : {"attachReport", "attachTrace"}) {
      SCOPED_TRACE(name);
      auto* box = child<QCheckBox>(name);
      // Pairs the check box with its text view by comparing pointers: attachReport goes with
      // iReport, attachTrace with iTrace.
      auto* view = child<QPlainTextEdit>(box == child<QCheckBox>("attachReport") ? "iReport" : "iTrace");
      // The text is changed before detaching, so the last expectation fails if the view is
      // refilled from the file or the trace instead of from what the user had typed.
      view->setPlainText(QStringLiteral("edited by the user"));
      click_box(box);
      EXPECT_TRUE(view->toPlainText().isEmpty());
      click_box(box);
      EXPECT_EQ(view->toPlainText(), QStringLiteral("edited by the user"));
    }
  });
}

TEST_F(CrashLogWindow, CancelStoresTheCheckBox) {
  // Ticked comes first and stores 1; the second run must then overwrite it with 0. Both runs use
  // the same window object, so this also covers opening it again after a cancel.
  for (bool dont_show : {true, false}) {
    open_with(platform::TextFor(app::CrashLogTexts(), "CrashFound"), [&] {
      child<QCheckBox>("iDontShow")->setChecked(dont_show);
      // The click closes the window inside the steps, so open_with finds it hidden and skips its
      // own reject().
      QTest::mouseClick(child<QPushButton>("cancelButton"), Qt::LeftButton);
      EXPECT_FALSE(log_.window()->isVisible());
    });
    EXPECT_EQ(defaults_.integer(QStringLiteral("ShowCrash")), dont_show ? 1 : 0);
  }
}

TEST_F(CrashLogWindow, SendWithoutRelaySaysSoAndStays) {
  // set_relay is not called here, and the settings file lies in this test's own temporary folder,
  // so no relay is configured.
  open_with(platform::TextFor(app::CrashLogTexts(), "CrashFound"), [&] {
    QTest::mouseClick(child<QPushButton>("sendButton"), Qt::LeftButton);
    EXPECT_TRUE(log_.window()->isVisible());
    EXPECT_TRUE(child<QLabel>("iMessage")->text().contains(QStringLiteral("nothing was sent")));
  });
}

TEST_F(CrashLogWindow, SentMailClosesTheWindow) {
  // The constructor returns once the server answers on its port, so the relay address is usable
  // before the window opens.
  crashreport_test::SmtpServer server(home_.path());
  set_relay(server.relay());
  open_with(platform::TextFor(app::CrashLogTexts(), "CrashFound"), [&] {
    child<QPlainTextEdit>("iText")->setPlainText(QStringLiteral("It crashed while I dialled"));
    click_box(child<QCheckBox>("attachTrace"));
    QTest::mouseClick(child<QPushButton>("sendButton"), Qt::LeftButton);
    // Checked straight after the click, before the event loop runs again: the window must switch
    // to its sending state within the click itself.
    EXPECT_TRUE(child<QProgressBar>("iCrashProg")->isVisible());
    EXPECT_FALSE(child<QPushButton>("sendButton")->isEnabled());
    // qWaitFor keeps processing events inside the modal run, which lets the mail go out while the
    // steps wait for the window to close.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !log_.window()->isVisible(); }, 15000));
  });
  const QJsonArray mails = server.mails();
  ASSERT_EQ(mails.size(), 1);
  const QJsonObject mail = mails[0].toObject();
  // The comment has 26 characters; the subject keeps the first 25, up to "dialle", and adds "...".
  EXPECT_EQ(mail["subject"].toString(), QStringLiteral("CRASH (It crashed while I dialle...)"));
  EXPECT_EQ(mail["from"].toString(), QStringLiteral("alice@example.org"));
  const QJsonArray parts = mail["parts"].toArray();
  // A detached trace does not shorten the mail: there are still three parts, with the report at
  // index 1 and the sentence that replaces the trace at index 2.
  ASSERT_EQ(parts.size(), 3);
  const QString report = parts[1].toObject()["text"].toString();
  EXPECT_TRUE(report.startsWith(QStringLiteral("Exception Type:  SIGSEGV")) && report.contains("#0 main") &&
              !report.contains(QStringLiteral("Binary Images")))
      << report.toStdString();
  EXPECT_TRUE(parts[2].toObject()["text"].toString().startsWith(QStringLiteral("Tavrinolex SIP trace not available.")));
}

TEST_F(CrashLogWindow, FailedSendKeepsTheWindowAndComments) {
  const peers::RefusingTcpPort closed;
  set_relay(QStringLiteral("127.0.0.1:%1").arg(closed.port()));
  open_with(platform::TextFor(app::CrashLogTexts(), "CrashFound"), [&] {
    child<QPlainTextEdit>("iText")->setPlainText(QStringLiteral("my long story"));
    bool finished = false;
    // A failed send leaves the window open, so its closing can't serve as the end of the wait as
    // in the test above; the signal does.
    QObject::connect(&log_, &app::NCrashLog::SendFinished, [&](bool sent) {
      finished = true;
      EXPECT_FALSE(sent);
    });
    QTest::mouseClick(child<QPushButton>("sendButton"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 10000));
    EXPECT_TRUE(log_.window()->isVisible());
    EXPECT_TRUE(child<QLabel>("iMessage")->text().startsWith(QStringLiteral("The report was not sent.")));
    EXPECT_EQ(child<QPlainTextEdit>("iText")->toPlainText(), QStringLiteral("my long story"));
    EXPECT_TRUE(child<QPushButton>("sendButton")->isEnabled());
  });
  // open_with closed this window through reject(), not through the Cancel button, and the failed
  // send must not have stored a choice either.
  EXPECT_FALSE(defaults_.has_stored(QStringLiteral("ShowCrash")));
}

}  // namespace
