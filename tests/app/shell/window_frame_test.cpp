// The main window's frame under Xvfb as a person meets it: dragged past each edge of the screen and launched, its
// menu's pictures, the paste command, the click on the status text, the new-message button and the Daylite
// command (through a stand-in address book that records what it is asked).
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include "app/MainWindow/main_window_tags.h"
#include "app/Widgets/nanim_button.h"
#include "main_window_fixture.h"
#include "phone/nlines.h"
#include "stand_in_address_book.h"

namespace shell_test {
namespace {

// An edge by the way across it: -1 past the left or top edge, 1 past the right or bottom one, 0 along the axis.
struct Edge {
  // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits or
  // underscores.
  const char* name;
  int across_x;
  int across_y;
};

// Along one axis: half the window past the screen's edge, and the place where it starts or ends at that edge.
int half_past(int across, int start, int low, int high, int size) {
  // With a screen from 0 to 1280 and a window 400 wide, -1 gives -200, 1 gives 1080 and 0 leaves
  // start as it is. high is the first coordinate past the screen.
  return across < 0 ? low - size / 2 : across > 0 ? high - size / 2 : start;
}
// With the same numbers, -1 gives 0 and 1 gives 880, where the window's far side touches 1280.
int at_edge(int across, int start, int low, int high, int size) {
  return across < 0 ? low : across > 0 ? high - size : start;
}

class KeptOnScreen : public MainWindowTest, public ::testing::WithParamInterface<Edge> {
 protected:
  // Drags the window by its background so that its origin would land at `target`.
  void drag_to(const QPoint& target) {
    QWidget* frame = window_->Window();
    // The grip is in the frame's own coordinates: the middle of its width, four pixels above the
    // bottom.
    const QPoint grip(frame->width() / 2, frame->height() - 4);
    QTest::mousePress(frame, Qt::LeftButton, {}, grip);
    QTest::mouseMove(frame, grip + target - frame->pos());
    // The position is read again here: if the move has already shifted the frame, the offset
    // shrinks by as much, so the release falls on the same point of the screen.
    QTest::mouseRelease(frame, Qt::LeftButton, {}, grip + target - frame->pos());
  }
};

TEST_P(KeptOnScreen, AWindowDraggedPastTheEdgeComesBackToItAtLaunch) {
  const Edge edge = GetParam();
  QWidget* frame = window_->Window();
  const QRect screen = frame->screen()->availableGeometry();
  // Along the axis that is not dragged the expected place is start itself, which holds only if the
  // window begins wholly on the screen.
  ASSERT_TRUE(screen.contains(frame->geometry()));
  const QPoint start = frame->pos();
  // Computed from the width because QRect::right() is one pixel less.
  const int right = screen.x() + screen.width();
  const int bottom = screen.y() + screen.height();
  const QPoint target(half_past(edge.across_x, start.x(), screen.x(), right, frame->width()),
                      half_past(edge.across_y, start.y(), screen.y(), bottom, frame->height()));
  const QPoint kept(at_edge(edge.across_x, start.x(), screen.x(), right, frame->width()),
                    at_edge(edge.across_y, start.y(), screen.y(), bottom, frame->height()));
  drag_to(target);
  // The drag itself stops at the top.
  const QPoint dragged = edge.across_y < 0 ? kept : target;
  // The window system may move the frame later than the mouse events return, so the position is
  // polled.
  ASSERT_TRUE(app_test::wait_until([&] { return frame->pos() == dragged; }))
      << frame->pos().x() << "," << frame->pos().y();
  engine::set_listen_address("127.0.0.1");
  window_->applicationDidFinishLaunching();
  EXPECT_TRUE(app_test::wait_until([&] { return frame->pos() == kept; }))
      << frame->pos().x() << "," << frame->pos().y();
}

INSTANTIATE_TEST_SUITE_P(EachEdge, KeptOnScreen,
                         ::testing::Values(Edge{"Left", -1, 0}, Edge{"Right", 1, 0}, Edge{"Top", 0, -1},
                                           Edge{"Bottom", 0, 1}),
                         [](const ::testing::TestParamInfo<Edge>& edge) { return std::string(edge.param.name); });

TEST_F(MainWindowTest, TheCallMenusRecordingItemsShowTheirPictures) {
  QAction* call_menu = menu_item(3);
  ASSERT_NE(call_menu, nullptr);
  for (const auto& [tag, picture] : {std::pair{1, "vdrecord"}, std::pair{2, "vdplay"}}) {
    SCOPED_TRACE(picture);
    const QImage expected(QStringLiteral(TVX_BUNDLE_DIR "/Contents/Resources/Pictures/%1.png").arg(picture));
    // A missing file would give a null image, which an item with no icon could equal.
    ASSERT_FALSE(expected.isNull());
    QAction* item = nullptr;
    // Items are found by tag, not by text or place. An item without the property reads as 0 and so
    // matches neither 1 nor 2.
    for (QAction* each : call_menu->menu()->actions())
      if (each->property("tag").toInt() == tag) item = each;
    ASSERT_NE(item, nullptr);
    // The pixmap is asked for at the file's own size and converted to its format, so that the
    // comparison is about pixels and not about scaling or storage.
    EXPECT_EQ(item->icon().pixmap(expected.size()).toImage().convertToFormat(expected.format()), expected);
  }
}

TEST_F(MainWindowTest, TheNewMessageButtonOpensTheMessagesAtTheNewMessageAndGoes) {
  StandInAddressBook book;
  window_->SetAddressBook(&book);
  // The messages put their sign on the window with the window as its delegate.
  auto* sign = new app::NAnimButton(window_->Window());
  sign->setProperty("tag", app::CommandTag::kMessageNotice);
  sign->setGeometry(20, 20, 24, 14);
  sign->SetDelegate(window_.get());
  sign->show();
  // Starting on the phone tab makes the later change to the messages tab the work of the click.
  ASSERT_EQ(tabs()->currentIndex(), NMainWindow::kPhoneTab);
  QTest::mouseClick(sign, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(tabs()->currentIndex(), NMainWindow::kMessagesTab);
  // isHidden() is true for a child that was itself hidden, not for one that is merely unseen
  // because its parent is.
  EXPECT_TRUE(sign->isHidden());
  EXPECT_EQ(book.selections, 1);
  // The fixture's window outlives the local book, so the pointer is taken back before the book
  // goes out of scope.
  window_->SetAddressBook(nullptr);
}

class LoggedInFrameTest : public LoggedInWindowTest {
 protected:
  // Looks through slots 1 to 5 and gives the first line in the dialling state, or null when there
  // is none. Tests use the null to check that a hang-up took effect.
  phone::NLine* dialling_line() const {
    for (int slot = 1; slot < 6; ++slot)
      if (window_->Lines().line(slot)->State() == phone::LnStateDialing) return window_->Lines().line(slot);
    return nullptr;
  }
};

TEST_F(LoggedInFrameTest, CtrlVAndTheEditMenusPastePutTheClipboardsNumberOnTheDialLine) {
  auto* field = window_->Window()->findChild<QLineEdit*>(QStringLiteral("dialField"));
  window_->Window()->activateWindow();
  // Key presses reach the dial field through the active window, and activation under X comes later
  // than the call.
  ASSERT_TRUE(app_test::wait_until([&] { return window_->Window()->isActiveWindow(); }));
  field->setFocus();
  // The ASSERTs in here leave just this lambda; the caller goes on to look for a dialling line.
  const auto edit_menus_paste = [this] {
    QAction* edit = menu_item(app::CommandTag::kEditMenu);
    ASSERT_NE(edit, nullptr);
    QAction* paste = nullptr;
    for (QAction* each : edit->menu()->actions())
      if (each->property("tag").toInt() == app::CommandTag::kPaste) paste = each;
    ASSERT_NE(paste, nullptr);
    paste->trigger();
  };
  // The key goes to the native window rather than to the field, so it passes through Qt's own
  // focus and shortcut handling.
  const std::pair<const char*, std::function<void()>> ways[] = {
      {"Ctrl+V", [&] { QTest::keyClick(window_->Window()->windowHandle(), Qt::Key_V, Qt::ControlModifier); }},
      {"the Edit menu", edit_menus_paste}};
  for (const auto& [way, press] : ways) {
    SCOPED_TRACE(way);
    // The space in front and the newline behind must be gone by the time the number is on the
    // line: twelve characters go in, ten digits come out.
    QGuiApplication::clipboard()->setText(QStringLiteral(" 0301234567\n"));
    press();
    phone::NLine* line = dialling_line();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(QStringLiteral("dial")), QStringLiteral("0301234567"));
    EXPECT_EQ(field->text(), QStringLiteral("0301234567"));
    window_->HangUpPressed();
    // The second way must start with no line dialling, or the number left by the first would
    // satisfy its checks.
    ASSERT_EQ(dialling_line(), nullptr);
  }
}

TEST_F(LoggedInFrameTest, TheDayliteCommandShowsTheCurrentCallsPeerByName) {
  StandInAddressBook book;
  window_->SetAddressBook(&book);
  // A bare object with the tag takes the place of the menu item as the sender of the command.
  QObject command;
  command.setProperty("tag", app::CommandTag::kDaylite);
  window_->CallTheNumberUseServer(QStringLiteral("4711"), QString());
  phone::NLine* line = dialling_line();
  ASSERT_NE(line, nullptr);
  // The line has no "name1" yet. The list expected below has one entry, so this first command must
  // not reach the book; the second, after the name is set, must.
  window_->Action(&command);
  line->setValue(QStringLiteral("Ann Daylite"), QStringLiteral("name1"));
  window_->Action(&command);
  EXPECT_EQ(book.daylite, QStringList{QStringLiteral("Ann Daylite")});
  window_->HangUpPressed();
  window_->SetAddressBook(nullptr);
}

// Two accounts logged in, each at a kamailio of its own.
class TwoAccountsTest : public MainWindowTest {
 protected:
  // The order matters: the accounts need the ports of the running kamailios, and they are written
  // before the base class sets up and the program launches. The test body then starts with both
  // accounts logged in, or not at all.
  void SetUp() override {
    for (auto& registrar : registrars_) {
      registrar = peers::Kamailio::start();
      ASSERT_NE(registrar, nullptr);
    }
    engine::set_listen_address("127.0.0.1");
    write_accounts({account("alice", *registrars_[0]), account("bob", *registrars_[1])});
    MainWindowTest::SetUp();
    window_->applicationDidFinishLaunching();
    ASSERT_TRUE(app_test::wait_until([] { return phone::NSIP::LoggedServers().size() == 2; }, 15000));
  }
  static QJsonObject account(const char* user, const peers::Kamailio& registrar) {
    return {{"user", user}, {"address", QStringLiteral("127.0.0.1:%1").arg(registrar.port())}, {"active", true}};
  }
  std::array<std::unique_ptr<peers::Kamailio>, 2> registrars_;
};

TEST_F(TwoAccountsTest, AClickOnTheStatusTextCallsFromTheNextAccount) {
  const phone::ServerList logged = phone::NSIP::LoggedServers();
  // The address picks the account, so the call begins at logged[0] and the clicks below have a
  // known start.
  window_->CallTheNumberUseServer(QStringLiteral("4711"), logged[0]->text(QStringLiteral("address")));
  phone::NLine* line = window_->Lines().CurrentLine();
  ASSERT_NE(line, nullptr);
  ASSERT_EQ(line->Server(), logged[0]);
  auto* status = tagged<QLabel>(app::MainWindowTag::kStatusText);
  ASSERT_NE(status, nullptr);
  // The click is sent to the window and not to the label, so the label's centre is turned into
  // window coordinates.
  const QPoint on_status = status->mapTo(window_->Window(), status->rect().center());
  // With two accounts the first click moves the line from logged[0] to logged[1], and the second
  // wraps round to logged[0].
  for (const phone::ServerPtr& next : {logged[1], logged[0]}) {
    QTest::mouseClick(window_->Window(), Qt::LeftButton, {}, on_status);
    EXPECT_EQ(line->Server(), next);
    EXPECT_TRUE(line->text(QStringLiteral("status")).endsWith(next->text(QStringLiteral("user"))))
        << line->text(QStringLiteral("status")).toStdString();
  }
  window_->HangUpPressed();
}

}  // namespace
}  // namespace shell_test
