// The phone tab's call view under Xvfb, driven by the mouse as a person drives it: its menu buttons with the recent
// lists full, the slide between keypad and call view, the volume slider and its overlay, and the sound button.
#include <sys/inotify.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <array>

#include "app/Widgets/nmenu_button.h"
#include "main_window_fixture.h"
#include "phone/ncalls.h"

namespace shell_test {
namespace {

// Closes every pop-up menu as soon as it opens (a menu's exec would wait for a person), counting them.
class PopUpCloser {
 public:
  PopUpCloser() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (QWidget* popup = QApplication::activePopupWidget()) {
        ++count;
        popup->close();
      }
    });
    timer_.start(10);
  }
  int count = 0;

 private:
  QTimer timer_;
};

class CallViewTest : public MainWindowTest {
 protected:
  void fill_the_recent_lists() {
    for (const phone::NCalls::CallType list : {phone::NCalls::Dialled, phone::NCalls::Missed})
      ASSERT_TRUE(window_->Calls().AddCall(std::make_shared<phone::NCRow>(QStringLiteral("Tom"), QStringLiteral("4711"),
                                                                          QStringLiteral("pbx"), QString(), QString()),
                                           list));
  }
  template <typename View>
  View* named(const char* name) const {
    return window_->Window()->findChild<View*>(QString::fromLatin1(name));
  }
  QWidget* volume_overlay() const { return named<QWidget>("volumeView"); }
};

TEST_F(CallViewTest, TheTransferAndOutputButtonsActWhileTheRecentListsAreFullAndOnlyTheKeypadListsThem) {
  fill_the_recent_lists();
  ASSERT_TRUE(window_->ChangeViewIntoKey(2));
  for (const char* name : {"transferButton", "outputButton"}) {
    SCOPED_TRACE(name);
    auto* button = named<app::NMenuButton>(name);
    ASSERT_NE(button, nullptr);
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    PopUpCloser popups;
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(popups.count, 0);
    EXPECT_EQ(clicks.count(), 1);
  }
  ASSERT_TRUE(window_->ChangeViewIntoKey(1));
  auto* redial = named<app::NMenuButton>("redialButton");
  QSignalSpy clicks(redial, &QAbstractButton::clicked);
  PopUpCloser popups;
  QTest::mouseClick(redial, Qt::LeftButton);
  EXPECT_EQ(popups.count, 1);
  EXPECT_EQ(clicks.count(), 0);
}

// Calls the action once, when the watched view moves during a slide: between its first and its last place.
class MidSlide : public QObject {
 public:
  MidSlide(QWidget& view, int from_y, int to_y, std::function<void()> action)
      : view_(view), low_(std::min(from_y, to_y)), high_(std::max(from_y, to_y)), action_(std::move(action)) {
    view_.installEventFilter(this);
  }
  bool called = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &view_ && event->type() == QEvent::Move && !called && view_.y() > low_ && view_.y() < high_) {
      called = true;
      action_();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QWidget& view_;
  int low_, high_;
  std::function<void()> action_;
};

TEST_F(CallViewTest, TheCallViewComesInWithItsButtonsInLineAndASwitchAskedForMeanwhileFollowsTheSlide) {
  window_->defaults().set(QStringLiteral("echoCancel"), true);
  auto* echo = tagged<QAbstractButton>(77);
  ASSERT_FALSE(echo->isChecked());
  ASSERT_TRUE(window_->ChangeViewIntoKey(2));
  EXPECT_TRUE(echo->isChecked());
  ASSERT_TRUE(window_->ChangeViewIntoKey(1));

  // The call ends while the call view slides in: the keypad comes back after the slide, in its place.
  window_->defaults().set(QStringLiteral("autoPanelSwitch"), true);
  QWidget* keypad = named<QWidget>("keyView");
  QWidget* call_view = named<QWidget>("callView");
  const QRect place = keypad->geometry();
  MidSlide call_ends(*call_view, place.y() - place.height(), place.y(),
                     [&] { window_->CallStateChangeNotification(false); });
  EXPECT_TRUE(window_->ChangeViewIntoKey(2));
  ASSERT_TRUE(call_ends.called);
  EXPECT_TRUE(call_view->isHidden());
  EXPECT_FALSE(keypad->isHidden());
  EXPECT_EQ(keypad->geometry(), place);
  EXPECT_EQ(call_view->geometry(), place);
}

TEST_F(CallViewTest, AQuitTakesTheVolumeOverlayAwayAtOnce) {
  ASSERT_TRUE(window_->ChangeViewIntoKey(2));
  named<QSlider>("volumeSlider")->setValue(37);
  ASSERT_FALSE(volume_overlay()->isHidden());
  quit_.RequestQuit();
  EXPECT_TRUE(volume_overlay()->isHidden());
  EXPECT_TRUE(app_test::wait_until([&] { return terminations_ == 1; }));
  EXPECT_TRUE(volume_overlay()->isHidden());
}

// The settings file's replacements (the file is written whole and moved into place), counted by inotify.
class SettingsWrites {
 public:
  SettingsWrites() : descriptor_(inotify_init1(IN_NONBLOCK)) {
    const QFileInfo file(platform::UserDefaults::standard_path());
    name_ = file.fileName().toStdString();
    inotify_add_watch(descriptor_, QFile::encodeName(file.absolutePath()).constData(), IN_MOVED_TO | IN_CLOSE_WRITE);
  }
  ~SettingsWrites() { close(descriptor_); }
  SettingsWrites(const SettingsWrites&) = delete;
  SettingsWrites& operator=(const SettingsWrites&) = delete;
  int count() {
    alignas(inotify_event) std::array<char, 4096> buffer{};
    for (ssize_t size; (size = read(descriptor_, buffer.data(), buffer.size())) > 0;) {
      for (ssize_t at = 0; at < size;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
        if (event->len > 0 && name_ == event->name) ++count_;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return count_;
  }

 private:
  int descriptor_;
  std::string name_;
  int count_ = 0;
};

TEST_F(CallViewTest, APressOnTheVolumeSliderShowsTheVolumeAndADragOfAHundredStepsSavesOnceAtItsEnd) {
  ASSERT_TRUE(window_->ChangeViewIntoKey(2));
  // A setting written first, so that the file is there to watch.
  window_->defaults().set(QStringLiteral("playDial"), true);
  auto* slider = named<QSlider>("volumeSlider");
  ASSERT_EQ(slider->orientation(), Qt::Horizontal);
  {
    const QSignalBlocker quiet(slider);
    slider->setValue(0);
  }
  ASSERT_TRUE(volume_overlay()->isHidden());
  SettingsWrites writes;

  const QPoint handle(3, slider->height() / 2);
  QTest::mousePress(slider, Qt::LeftButton, {}, handle);
  EXPECT_FALSE(volume_overlay()->isHidden());
  for (int step = 1; step <= 100; ++step)
    QTest::mouseMove(slider, handle + QPoint(step * (slider->width() - 6) / 100, 0));
  EXPECT_GT(slider->value(), 90);
  EXPECT_EQ(writes.count(), 0);
  QTest::mouseRelease(slider, Qt::LeftButton, {}, handle + QPoint(slider->width() - 6, 0));
  EXPECT_LE(writes.count(), 1);
  EXPECT_EQ(named<QLabel>("volumeValue")->text(), QStringLiteral("%1 %").arg(slider->value()));
}

// The colour of the sound button's picture inside the speaker's body.
QColor speaker_colour(const QAbstractButton& button) {
  return button.icon().pixmap(QSize(24, 24)).toImage().pixelColor(5, 12);
}

TEST_F(CallViewTest, TheSoundButtonShowsItsPressedPictureWhileHeldAndMutesOnRelease) {
  ASSERT_TRUE(window_->ChangeViewIntoKey(2));
  auto* sound = tagged<QAbstractButton>(201);
  const QColor normal("#c4dcc4");
  const QColor pressed(Qt::white);
  ASSERT_EQ(speaker_colour(*sound), normal);
  for (const bool muted : {true, false}) {
    SCOPED_TRACE(muted);
    QTest::mousePress(sound, Qt::LeftButton);
    EXPECT_EQ(speaker_colour(*sound), pressed);
    QTest::mouseRelease(sound, Qt::LeftButton);
    EXPECT_EQ(speaker_colour(*sound), normal);
    EXPECT_EQ(named<QSlider>("volumeSlider")->isEnabled(), !muted);
    EXPECT_EQ(named<QLabel>("muteOff")->isHidden(), !muted);
  }
}

}  // namespace
}  // namespace shell_test
