// The call lines' button pictures as the build draws them, and the line buttons of the main window showing the
// picture of their line's state.
#include <QImage>

#include "app/Widgets/nanim_button.h"
#include "main_window_fixture.h"
#include "phone/nlines.h"

namespace {

using namespace shell_test;

// A point of a picture clear of its rim and of its slot marks.
constexpr QPoint kFillPoint{19, 3};

// The colour of each state's picture, states 1 to 6.
const QColor kStateColours[] = {QColor("#3a414b"), QColor("#28c940"), QColor("#ffbd2e"),
                                QColor("#2b6fe0"), QColor("#e07b2b"), QColor("#c4dcc4")};

QImage picture(const QString& name) {
  return QImage(QStringLiteral(TVX_BUNDLE_DIR "/Contents/Resources/Pictures/%1.png").arg(name));
}

// The slot marks: dark runs along the picture's middle row.
int marks(const QImage& image) {
  int count = 0;
  bool in_mark = false;
  for (int x = 2; x < kFillPoint.x(); ++x) {
    const bool dark = image.pixelColor(x, 3).lightness() < 40;
    if (dark && !in_mark) ++count;
    in_mark = dark;
  }
  return count;
}

TEST(LineButtonPictures, EachSlotAndStateWithItsPressedForm) {
  for (int slot = 1; slot <= 5; ++slot) {
    for (int state = 1; state <= 6; ++state) {
      const QString name = QStringLiteral("L%1S%2").arg(slot).arg(state);
      SCOPED_TRACE(name.toStdString());
      const QImage normal = picture(name);
      const QImage pressed = picture(name + QStringLiteral("_x"));
      ASSERT_EQ(normal.size(), QSize(24, 7));
      ASSERT_EQ(pressed.size(), QSize(24, 7));
      EXPECT_EQ(normal.pixelColor(kFillPoint), kStateColours[state - 1]);
      EXPECT_EQ(pressed.pixelColor(kFillPoint), kStateColours[state - 1]);
      EXPECT_EQ(marks(normal), slot);
      // The pressed form stands out by its light rim.
      EXPECT_LT(normal.pixelColor(kFillPoint.x(), 0).lightness(), 40);
      EXPECT_EQ(pressed.pixelColor(kFillPoint.x(), 0), QColor(Qt::white));
    }
  }
}

// The colour the window shows at the fill point of the line's button.
QColor button_colour(const NMainWindow& window, int slot) {
  auto* button = window.Window()->findChild<app::NAnimButton*>(QStringLiteral("lineButton%1").arg(slot));
  if (button == nullptr) return {};
  return button->grab().toImage().pixelColor(kFillPoint + QPoint(0, app::NAnimButton::kHitMargin));
}

// Logged in, so that a line can dial.
TEST_F(LoggedInWindowTest, LineButtonsShowTheirLinesState) {
  for (int slot = 1; slot <= 5; ++slot) EXPECT_EQ(button_colour(*window_, slot), kStateColours[0]) << slot;
  window_->CallTheNumberUseServer(QStringLiteral("555"), QString());
  phone::NLine* dialling = window_->Lines().CurrentLine();
  ASSERT_NE(dialling, nullptr);
  ASSERT_EQ(dialling->State(), phone::LnStateDialing);
  EXPECT_EQ(button_colour(*window_, dialling->Id()), kStateColours[5]);
  window_->HangUpPressed();
  EXPECT_EQ(button_colour(*window_, dialling->Id()), kStateColours[0]);
}

}  // namespace
