// The window kit's geometry: the nine pieces of its frame and the rules its windows' frames follow. Qt coordinates
// (y down); pure functions, any thread.
#pragma once

#include <QRect>
#include <QSize>
#include <QSizeF>
#include <array>

namespace hudkit {

// The pieces in the order of the picture suffixes: left, middle, right columns; bottom, middle, top rows.
enum Piece { LB, LM, LT, MB, MM, MT, RB, RM, RT, kPieceCount };
inline constexpr const char* kPieceSuffixes[kPieceCount] = {"LB", "LM", "LT", "MB", "MM", "MT", "RB", "RM", "RT"};

// Where each piece is drawn in a view of `view` size, from the pieces' natural sizes: the corners keep theirs, the
// edges stretch along their side, the middle fills the rest.
std::array<QRect, kPieceCount> NineSliceRects(QSize view, const std::array<QSize, kPieceCount>& natural);

// The title's rectangle in a view of that size.
QRect TitleRect(QSize view);

// The bottom-right square that resizes a window of that size.
QRect ResizeCorner(QSize view);

// A frame resized from `start` by the mouse moving `delta`: the top edge stays, the size keeps within the limits
// (a limit of 0 is none).
QRect ResizedFrame(const QRect& start, QPoint delta, QSize minimum, QSize maximum);

// A frame dragged from `start` by `delta` on a screen of `screen` geometry whose usable area starts at
// `available_top`: the top edge stays at or below that, and at least kLowestTop above the screen's bottom.
inline constexpr int kLowestTop = 25;
QRect DraggedFrame(const QRect& start, QPoint delta, const QRect& screen, int available_top);

// A frame whose top lies above the screen moved down to the available top, its size unchanged.
QRect FrameUnderMenuBar(const QRect& frame, const QRect& screen, int available_top);

// The frame kept at the aspect ratio (an empty ratio changes nothing), its top edge where it was.
QRect AspectFrame(const QRect& frame, QSizeF ratio);

// The frame a zoom goes to on a screen of that geometry.
QRect ZoomedFrame(const QRect& screen);

}  // namespace hudkit
