// The two-picture toggle over a real settings file: the stored state shown at start, a click stored, and setting the
// current state changing nothing.
#include "app/Widgets/n2state_button.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "app/Widgets/named_image.h"
#include "peers/temp_dir.h"
#include "platform/user_defaults.h"

namespace {

// Gives each test a settings file of its own in a fresh folder, absent until something is stored.
// The pictures folder is set before a test asks for a picture by name.
class TwoStateButton : public ::testing::Test {
 protected:
  QString path() const { return QString::fromStdString((folder_.path() / "defaults.json").string()); }
  void SetUp() override { app::SetPicturesFolder(TVX_PICTURES_DIR); }
  peers::TempDir folder_{"tvx-2state-"};
};

TEST_F(TwoStateButton, AStoredOneShowsTheAlternatePictureAndAClickStoresZero) {
  platform::UserDefaults defaults(path());
  // Stored before the button learns its key below, since it takes its first state from there.
  ASSERT_TRUE(defaults.set("muteOnStart", 1));
  const QPixmap off = app::NamedImage("min_off");
  const QPixmap on = app::NamedImage("min_on");
  QWidget parent;
  auto* button = new app::N2StateButton(defaults, &parent);
  button->setGeometry(10, 10, 14, 14);
  button->SetPictures(off, on);
  button->setPResName("muteOnStart");
  EXPECT_EQ(button->state(), 1);
  // Copies of a pixmap share their cache key, so this tells which picture is shown without
  // comparing pixels.
  EXPECT_EQ(button->image().cacheKey(), on.cacheKey());
  parent.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(7, 7));
  EXPECT_EQ(button->state(), 0);
  EXPECT_EQ(button->image().cacheKey(), off.cacheKey());
  // A second object on the same path sees what reached the file, not what the first one holds in
  // memory.
  EXPECT_EQ(platform::UserDefaults(path()).integer("muteOnStart"), 0) << "read back from the file";
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(7, 7));
  EXPECT_EQ(platform::UserDefaults(path()).integer("muteOnStart"), 1);
}

TEST_F(TwoStateButton, AnAbsentKeyReadsAsZeroAndTheCurrentStateChangesNothing) {
  platform::UserDefaults defaults(path());
  app::N2StateButton button(defaults);
  button.SetPictures(app::NamedImage("min_off"), app::NamedImage("min_on"));
  button.setPResName("neverStored");
  EXPECT_EQ(button.state(), 0);
  QSignalSpy changes(&button, &app::NPictureButton::imageChanged);
  button.setState(0);
  EXPECT_EQ(changes.count(), 0);
  // Reading the number would give 0 whether the key was stored or absent, so only this shows that
  // nothing was written.
  EXPECT_FALSE(defaults.has_stored("neverStored"));
  // A real change, by contrast, signals once and is stored.
  button.setState(1);
  EXPECT_EQ(changes.count(), 1);
  EXPECT_EQ(defaults.integer("neverStored"), 1);
}

}  // namespace
