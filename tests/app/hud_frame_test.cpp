// The kit's frame geometry as tables: the nine pieces, resizing at the limits, dragging against the top and bottom of
// the screen, the frame kept under the menu bar, the aspect ratio and the zoomed frame.
#include "app/HudKit/hud_frame.h"

#include <gtest/gtest.h>

namespace {

using hudkit::Piece;

TEST(NineSliceRects, CornersKeepTheirSizeEdgesStretchTheMiddleFills) {
  std::array<QSize, hudkit::kPieceCount> twenty;
  twenty.fill(QSize(20, 20));
  // The expected places fit an order of left, middle and right column, each from bottom to top.
  // The left corners are 24 high at the top and 12 at the bottom, the right ones 26 and 10, so in
  // a view 100 high both side edges get 64 but start at 24 and 26. The middle is 200 - 12 - 14 =
  // 174 wide.
  std::array<QSize, hudkit::kPieceCount> uneven = {QSize(12, 12), QSize(12, 4),  QSize(12, 24),
                                                   QSize(40, 12), QSize(40, 28), QSize(40, 24),
                                                   QSize(14, 10), QSize(14, 4),  QSize(14, 26)};
  struct Case {
    const char* name;
    QSize view;
    const std::array<QSize, hudkit::kPieceCount>& natural;
    Piece piece;
    QRect place;
  };
  const Case cases[] = {
      {"middle of 400x300", {400, 300}, twenty, hudkit::MM, {20, 20, 360, 260}},
      {"top left", {400, 300}, twenty, hudkit::LT, {0, 0, 20, 20}},
      {"bottom left", {400, 300}, twenty, hudkit::LB, {0, 280, 20, 20}},
      {"top right", {400, 300}, twenty, hudkit::RT, {380, 0, 20, 20}},
      {"bottom right", {400, 300}, twenty, hudkit::RB, {380, 280, 20, 20}},
      {"left middle", {400, 300}, twenty, hudkit::LM, {0, 20, 20, 260}},
      {"middle top", {400, 300}, twenty, hudkit::MT, {20, 0, 360, 20}},
      {"middle bottom", {400, 300}, twenty, hudkit::MB, {20, 280, 360, 20}},
      {"right middle", {400, 300}, twenty, hudkit::RM, {380, 20, 20, 260}},
      {"uneven: left middle between its corners", {200, 100}, uneven, hudkit::LM, {0, 24, 12, 64}},
      {"uneven: right middle between its corners", {200, 100}, uneven, hudkit::RM, {186, 26, 14, 64}},
      {"uneven: middle", {200, 100}, uneven, hudkit::MM, {12, 24, 174, 64}},
      {"uneven: middle bottom", {200, 100}, uneven, hudkit::MB, {12, 88, 174, 12}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hudkit::NineSliceRects(c.view, c.natural)[c.piece], c.place) << c.name;
  }
  // The title leaves 36 free on both sides: 400 - 2 * 36 = 328.
  EXPECT_EQ(hudkit::TitleRect({400, 300}), QRect(36, 4, 328, 16));
  // The corner touches the right edge (384 + 16 = 400) but ends at 278 + 16 = 294, 6 above the
  // bottom.
  EXPECT_EQ(hudkit::ResizeCorner({400, 300}), QRect(384, 278, 16, 16));
}

TEST(ResizedFrame, TheTopEdgeStaysAtTheLimits) {
  const QRect start(100, 200, 300, 200);
  struct Case {
    const char* name;
    QPoint delta;
    QSize minimum;
    QSize maximum;
    QRect frame;
  };
  // A limit of {0, 0} means no limit, as "free" shows. The asked size is start plus delta and is
  // then held to the limits: 200 - 150 = 50 becomes 120, 200 + 150 = 350 becomes 260, 300 - 250 =
  // 50 becomes 200 and 300 + 400 = 700 becomes 600.
  const Case cases[] = {
      {"free", {50, 40}, {0, 0}, {0, 0}, {100, 200, 350, 240}},
      {"below the minimum height", {0, -150}, {200, 120}, {0, 0}, {100, 200, 300, 120}},
      {"above the maximum height", {0, 150}, {0, 0}, {600, 260}, {100, 200, 300, 260}},
      {"below the minimum width", {-250, 0}, {200, 120}, {0, 0}, {100, 200, 200, 200}},
      {"above the maximum width", {400, 0}, {0, 0}, {600, 260}, {100, 200, 600, 200}},
  };
  for (const Case& c : cases) {
    const QRect frame = hudkit::ResizedFrame(start, c.delta, c.minimum, c.maximum);
    EXPECT_EQ(frame, c.frame) << c.name;
    EXPECT_EQ(frame.top(), start.top()) << c.name;
  }
}

TEST(DraggedFrame, StopsUnderTheMenuBarAndTwentyFiveAboveTheBottom) {
  const QRect screen(0, 0, 1024, 768);
  const int menu_bar = 24;
  const QRect start(100, 200, 300, 200);
  struct Case {
    const char* name;
    QPoint delta;
    QRect frame;
  };
  // Only the vertical position is held. Up, 200 - 500 = -300 becomes 24; down, 200 + 900 = 1100
  // becomes 768 - 25 = 743, which keeps a strip of the window within reach. Sideways, 100 - 600 =
  // -500 stands.
  const Case cases[] = {
      {"free", {30, 40}, {130, 240, 300, 200}},
      {"up against the menu bar", {0, -500}, {100, 24, 300, 200}},
      {"down to the bottom", {0, 900}, {100, 743, 300, 200}},
      {"sideways off the screen", {-600, 0}, {-500, 200, 300, 200}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hudkit::DraggedFrame(start, c.delta, screen, menu_bar), c.frame) << c.name;
  }
  EXPECT_EQ(hudkit::FrameUnderMenuBar({10, -40, 300, 200}, screen, menu_bar), QRect(10, 24, 300, 200));
  // A top edge at 5 is less than the bar's 24 and still stays; the frame above, at -40, is moved.
  EXPECT_EQ(hudkit::FrameUnderMenuBar({10, 5, 300, 200}, screen, menu_bar), QRect(10, 5, 300, 200));
}

TEST(AspectFrame, TwoToOneKeepsTheTopEdge) {
  struct Case {
    QRect asked;
    QSizeF ratio;
    QRect frame;
  };
  // The result fits inside the asked frame: 400x100 loses width, 200x200 loses height, and both
  // end at 200x100. An unset ratio leaves the frame alone.
  const Case cases[] = {
      {{50, 60, 400, 100}, {2, 1}, {50, 60, 200, 100}},
      {{50, 60, 200, 200}, {2, 1}, {50, 60, 200, 100}},
      {{50, 60, 200, 100}, {2, 1}, {50, 60, 200, 100}},
      {{50, 60, 200, 200}, {}, {50, 60, 200, 200}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hudkit::AspectFrame(c.asked, c.ratio), c.frame);
  }
}

TEST(ZoomedFrame, CoversTheScreenBeyondItsSidesAndBottom) {
  // The frame sticks out by 9 on the left and right (1024 + 18 = 1042) and by 13 at the bottom (21
  // + 760 = 781 against 768).
  EXPECT_EQ(hudkit::ZoomedFrame({0, 0, 1024, 768}), QRect(-9, 21, 1042, 760));
}

}  // namespace
