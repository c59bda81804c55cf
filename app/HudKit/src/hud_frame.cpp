// The frame geometry of the window kit. The rules were written with y up from the bottom; each is turned once here.
#include "app/HudKit/hud_frame.h"

#include <algorithm>

namespace hudkit {

// Computes frame and piece rectangles from the arguments alone, with no state kept between calls.
// The views use the results for painting, for hit tests and for the frame under a drag, and the
// windows use them for the screen-top, aspect and zoom rules.
std::array<QRect, kPieceCount> NineSliceRects(QSize view, const std::array<QSize, kPieceCount>& n) {
  const int w = view.width();
  const int h = view.height();
  std::array<QRect, kPieceCount> out;
  out[LB] = QRect(0, h - n[LB].height(), n[LB].width(), n[LB].height());
  // The side pieces fill what the corners leave: in a view 100 high with corners 20 high, this one
  // starts at y 20 and is 60 high.
  out[LM] = QRect(0, n[LT].height(), n[LM].width(), h - n[LB].height() - n[LT].height());
  out[LT] = QRect(0, 0, n[LT].width(), n[LT].height());
  out[MB] = QRect(n[LB].width(), h - n[MB].height(), w - n[LB].width() - n[RB].width(), n[MB].height());
  out[MM] =
      QRect(n[LM].width(), n[MT].height(), w - n[LM].width() - n[RM].width(), h - n[MB].height() - n[MT].height());
  out[MT] = QRect(n[LT].width(), 0, w - n[LT].width() - n[RT].width(), n[MT].height());
  out[RB] = QRect(w - n[RB].width(), h - n[RB].height(), n[RB].width(), n[RB].height());
  out[RM] = QRect(w - n[RM].width(), n[RT].height(), n[RM].width(), h - n[RB].height() - n[RT].height());
  out[RT] = QRect(w - n[RT].width(), 0, n[RT].width(), n[RT].height());
  return out;
}

QRect TitleRect(QSize view) { return QRect(36, 4, view.width() - 72, 16); }

// In a 300 by 200 view the square starts at (284, 178), flush with the right edge and 6 above the
// bottom.
QRect ResizeCorner(QSize view) { return QRect(view.width() - 16, view.height() - 22, 16, 16); }

namespace {

// The length kept within the limits that are set (above 0).
int within(int length, int minimum, int maximum) {
  if (minimum > 0) {
    length = std::max(length, minimum);
  }
  // The maximum is applied last, so it wins where the two limits contradict each other.
  if (maximum > 0) {
    length = std::min(length, maximum);
  }
  return length;
}

}  // namespace

QRect ResizedFrame(const QRect& start, QPoint delta, QSize minimum, QSize maximum) {
  return QRect(start.x(), start.y(), within(start.width() + delta.x(), minimum.width(), maximum.width()),
               within(start.height() + delta.y(), minimum.height(), maximum.height()));
}

QRect DraggedFrame(const QRect& start, QPoint delta, const QRect& screen, int available_top) {
  const int lowest_top = screen.y() + screen.height() - kLowestTop;
  // With a screen from 0 to 1080 and an available top of 30, the top stays between 30 and 1055.
  // Sideways movement has no limit.
  const int top = std::min(std::max(start.y() + delta.y(), available_top), lowest_top);
  return QRect(start.x() + delta.x(), top, start.width(), start.height());
}

QRect FrameUnderMenuBar(const QRect& frame, const QRect& screen, int available_top) {
  // The test is against the screen's top, not the available top: with those at 0 and 30, a frame
  // at -5 moves to 30 and one at 10 stays.
  if (frame.y() >= screen.y()) {
    return frame;
  }
  return QRect(frame.x(), available_top, frame.width(), frame.height());
}

QRect AspectFrame(const QRect& frame, QSizeF ratio) {
  // Keeps both divisions below from dividing by zero.
  if (ratio.isEmpty() || frame.height() <= 0) {
    return frame;
  }
  const double r = ratio.width() / ratio.height();
  const double asked = double(frame.width()) / frame.height();
  // The side that is too long shrinks and the other stays: at a ratio of 2:1, 400 by 300 becomes
  // 400 by 200, and 600 by 200 becomes 400 by 200.
  if (asked < r) {
    return QRect(frame.x(), frame.y(), frame.width(), qRound(frame.width() / r));
  }
  if (asked > r) {
    return QRect(frame.x(), frame.y(), qRound(r * frame.height()), frame.height());
  }
  return frame;
}

QRect ZoomedFrame(const QRect& screen) {
  return QRect(screen.x() - 9, screen.y() + 21, screen.width() + 18, screen.height() - 8);
}

}  // namespace hudkit
