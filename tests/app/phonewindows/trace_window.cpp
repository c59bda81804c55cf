// The trace window as the user meets it, under Xvfb, over a real ring file in a private caches folder.
//
// Scenarios: the window shows the file's text and a second opening refills it instead of doubling it; new lines
// follow the end while the view stands there and leave a scrolled-up view where it is; past 50000 characters the
// oldest 2000 go before the next line; the font is Courier 12, Helvetica 12 where the font configuration has no
// Courier (the font configuration is given by the test's registration); closing the window leaves the file written.
#include <gtest/gtest.h>

#include <QFile>
#include <QFontInfo>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

#include "app/PhoneWindows/ntrace_window.h"
#include "gui_wait.h"
#include "peers/temp_dir.h"
#include "phone/ntrace.h"
#include "saved_picture.h"

namespace phone {
namespace {

class TraceWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(folder_.path().string()));
    ASSERT_TRUE(NTrace::OpenTraceFile(true, 0));
  }
  void TearDown() override {
    if (NTraceWindow::Current() != nullptr) NTraceWindow::Current()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    NTrace::CloseTraceFile();
    qunsetenv("XDG_CACHE_HOME");
  }
  static QString shown() { return NTraceWindow::Current()->text_view()->toPlainText(); }
  static QString lines(int count, int length) {
    QString text;
    for (int i = 0; i < count; ++i) text += QString(length - 1, QChar('a' + i % 26)) + QLatin1Char('\n');
    return text;
  }
  peers::TempDir folder_{"tvx-trace-window-"};
};

TEST_F(TraceWindow, ShowsTheFileAndRefillsOnASecondOpening) {
  NTrace::AddString(QStringLiteral("INVITE sip:bob@tvx.test SIP/2.0\n"));
  NTraceWindow* window = NTraceWindow::Open();
  ASSERT_TRUE(app_test::wait_until([&] { return window->isVisible(); }));
  NTrace::AddString(QStringLiteral("SIP/2.0 180 Ringing\n<b>not markup</b>\n"));
  EXPECT_EQ(shown(), QStringLiteral("INVITE sip:bob@tvx.test SIP/2.0\nSIP/2.0 180 Ringing\n<b>not markup</b>\n"));
  EXPECT_EQ(NTraceWindow::Open(), window);
  EXPECT_EQ(shown(), QStringLiteral("INVITE sip:bob@tvx.test SIP/2.0\nSIP/2.0 180 Ringing\n<b>not markup</b>\n"));
  const QImage picture = phone_test::saved_picture(*window, QStringLiteral("trace_window.png"));
  ASSERT_FALSE(picture.isNull());
  // The first line is drawn in the text colour over the view's base colour, which fills the view below the text.
  QPlainTextEdit& view = *window->text_view();
  QTextCursor end(view.document());
  end.movePosition(QTextCursor::End);
  const QRect first = view.cursorRect(QTextCursor(view.document()));
  const int below = view.cursorRect(end).bottom() + 4;
  const QRect line = phone_test::area_of(*window, *view.viewport(), QRect(0, first.top(), 200, first.height()));
  EXPECT_GT(phone_test::pixels_of(picture, line, view.palette().color(QPalette::Text)), 0);
  const QRect blank(0, below, view.viewport()->width(), view.viewport()->height() - below - 4);
  EXPECT_TRUE(phone_test::only(picture, phone_test::area_of(*window, *view.viewport(), blank),
                               view.palette().color(QPalette::Base)));
}

TEST_F(TraceWindow, FollowsTheEndOnlyWhenItStoodThere) {
  NTrace::AddString(lines(200, 40));
  NTraceWindow* window = NTraceWindow::Open();
  ASSERT_TRUE(app_test::wait_until([&] { return window->isVisible(); }));
  QScrollBar& scroller = *window->text_view()->verticalScrollBar();
  ASSERT_GT(scroller.maximum(), 0);
  NTrace::AddString(lines(5, 40));
  EXPECT_TRUE(window->auto_scroll());
  EXPECT_EQ(scroller.value(), scroller.maximum());

  scroller.setValue(10);
  NTrace::AddString(lines(50, 40));
  EXPECT_FALSE(window->auto_scroll());
  EXPECT_EQ(scroller.value(), 10);

  scroller.setValue(scroller.maximum());
  NTrace::AddString(lines(5, 40));
  EXPECT_TRUE(window->auto_scroll());
  EXPECT_EQ(scroller.value(), scroller.maximum());
}

TEST_F(TraceWindow, PastTheBoundTheOldestCharactersGoFirst) {
  NTraceWindow* window = NTraceWindow::Open();
  const QString head = QStringLiteral("0123456789");
  window->append(head + QString(NTraceWindow::kMostCharacters - head.size(), QLatin1Char('x')));
  EXPECT_EQ(shown().size(), NTraceWindow::kMostCharacters);
  window->append(QStringLiteral("y"));  // at the bound: nothing goes yet
  EXPECT_EQ(shown().size(), NTraceWindow::kMostCharacters + 1);
  EXPECT_TRUE(shown().startsWith(head));
  window->append(QStringLiteral("z"));
  EXPECT_EQ(shown().size(), NTraceWindow::kMostCharacters + 2 - NTraceWindow::kTrimmed);
  EXPECT_TRUE(shown().endsWith(QStringLiteral("yz")));
  EXPECT_FALSE(shown().contains(head));
}

TEST_F(TraceWindow, UsesCourierAndHelveticaWithoutIt) {
  QFile configuration(QString::fromLocal8Bit(qgetenv("FONTCONFIG_FILE")));
  ASSERT_TRUE(configuration.open(QIODevice::ReadOnly)) << "the test's registration gives its font configuration";
  const QByteArray expected = configuration.readAll().contains("<string>Courier</string>") ? "Courier" : "Helvetica";
  NTraceWindow* window = NTraceWindow::Open();
  const QFont font = window->text_view()->font();
  EXPECT_EQ(font.family(), QString::fromLatin1(expected));
  EXPECT_EQ(font.pointSize(), 12);
  if (expected == "Courier") EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Courier"));
}

TEST_F(TraceWindow, ClosingTheWindowLeavesTheFileWritten) {
  NTraceWindow* window = NTraceWindow::Open();
  ASSERT_TRUE(app_test::wait_until([&] { return window->isVisible(); }));
  window->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(NTraceWindow::Current(), nullptr);
  NTrace::AddString(QStringLiteral("BYE sip:bob@tvx.test SIP/2.0\n"));
  const qint64 position = NTrace::CloseTraceFile();
  QFile file(NTrace::TraceFilePath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("BYE sip:bob@tvx.test SIP/2.0\n"));
  ASSERT_TRUE(NTrace::OpenTraceFile(false, position));
  EXPECT_EQ(NTraceWindow::Open()->text_view()->toPlainText(), QStringLiteral("BYE sip:bob@tvx.test SIP/2.0\n"));
}

}  // namespace
}  // namespace phone
