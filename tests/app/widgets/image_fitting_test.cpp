// Fitting a picture into a box: proportions kept, enlarging only when asked, empty heights.
#include "app/Widgets/image_fitting.h"

#include <gtest/gtest.h>

namespace {

TEST(ScaleImageProportionally, FitsTheBoxKeepingTheProportions) {
  struct Case {
    QSizeF image;
    QSizeF box;
    bool can_enlarge;
    QSizeF fitted;
  };
  // The smaller of the two ratios decides: 100x100 in 300x200 could grow by 3 or by 2, so it
  // becomes 200x200. Without can_enlarge, 100x50 stays as it is although it would fit at 300x150.
  // A zero height in the picture or the box gives 0x0, not a division by zero.
  const Case cases[] = {
      {{3000, 1000}, {300, 300}, false, {300, 100}}, {{1000, 3000}, {300, 300}, false, {100, 300}},
      {{100, 50}, {300, 300}, false, {100, 50}},     {{100, 50}, {300, 300}, true, {300, 150}},
      {{100, 100}, {300, 200}, true, {200, 200}},    {{100, 0}, {300, 300}, true, {0, 0}},
      {{100, 50}, {300, 0}, true, {0, 0}},           {{0, 0}, {300, 300}, false, {0, 0}},
  };
  for (const Case& c : cases) {
    const QSizeF fitted = app::ScaleImageProportionally(c.image, c.box, c.can_enlarge);
    EXPECT_DOUBLE_EQ(fitted.width(), c.fitted.width()) << c.image.width() << "x" << c.image.height();
    EXPECT_DOUBLE_EQ(fitted.height(), c.fitted.height()) << c.image.width() << "x" << c.image.height();
  }
}

}  // namespace
