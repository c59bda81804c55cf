// The window tests' pictures: each window is grabbed to a PNG, and the checks read that file back, so a picture that
// was saved blank or in the wrong colours fails the test rather than sit beside it.
#pragma once

#include <QAbstractItemView>
#include <QColor>
#include <QImage>
#include <QWidget>

namespace phone_test {

// Grabs the widget to the PNG `file` (in the test's working folder) and reads it back; a null image when either
// step failed.
inline QImage saved_picture(QWidget& widget, const QString& file) {
  if (!widget.grab().save(file)) return {};
  return QImage(file).convertToFormat(QImage::Format_RGB32);
}

// The rectangle of `part` in the picture of `top` (one of its ancestors).
inline QRect area_of(const QWidget& top, const QWidget& part, const QRect& in_part) {
  return QRect(part.mapTo(&top, in_part.topLeft()), in_part.size());
}
inline QRect area_of(const QWidget& top, const QWidget& part) { return area_of(top, part, part.rect()); }

// How many pixels of the area have exactly the colour.
inline int pixels_of(const QImage& picture, const QRect& area, const QColor& colour) {
  int count = 0;
  const QRect inside = area & picture.rect();
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) count += picture.pixelColor(x, y).rgb() == colour.rgb();
  }
  return count;
}

// Whether every pixel of the area has the colour (the area shows nothing but it).
inline bool only(const QImage& picture, const QRect& area, const QColor& colour) {
  const QRect inside = area & picture.rect();
  return !inside.isEmpty() && pixels_of(picture, inside, colour) == inside.width() * inside.height();
}

// How many pixels of the area are dark, as text on the light window backgrounds is (and their shading is not).
inline int dark_pixels(const QImage& picture, const QRect& area) {
  int count = 0;
  const QRect inside = area & picture.rect();
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) count += picture.pixelColor(x, y).lightness() < 100;
  }
  return count;
}

// Whether the area shows one colour only, the one at its top left corner.
inline bool uniform(const QImage& picture, const QRect& area) {
  return only(picture, area, picture.pixelColor((area & picture.rect()).topLeft()));
}

// The right end of a row of the view in the picture of `top`, clear of its text and of a focus frame at its edges.
inline QRect row_end(const QWidget& top, const QAbstractItemView& view, const QModelIndex& index) {
  const QRect rect = view.visualRect(index);
  return area_of(top, *view.viewport(), QRect(rect.right() - 12, rect.top() + 3, 8, rect.height() - 6));
}

// Whether the area shows the view's selection colour, of an active or of an inactive window.
inline bool drawn_selected(const QImage& picture, const QRect& area, const QAbstractItemView& view) {
  return only(picture, area, view.palette().color(QPalette::Active, QPalette::Highlight)) ||
         only(picture, area, view.palette().color(QPalette::Inactive, QPalette::Highlight));
}

}  // namespace phone_test
