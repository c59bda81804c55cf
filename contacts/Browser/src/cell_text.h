// The text of a list cell as both cells draw it: control characters dropped, truncated in the middle, either whole
// in the cell's font and colour or, with a line break, as a bold name over a smaller bold second part.
// Main thread (painting).
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

class QPainter;

namespace contacts {

// Another program's text without control characters; the first line break is kept, later ones become spaces.
QString CellText(const QString& text);

// "Arial Bold" at that pixel size, Liberation Sans where Arial is missing.
QFont BoldCellFont(int pixels);

struct CellTextLook {
  QFont font;     // the cell's font, for a text without a line break
  QColor colour;  // the cell's own text colour
  bool highlighted = false;
  bool custom_colour = false;  // a highlighted cell keeps its own colour
};

// Draws the text into the frame from its top left corner.
void DrawCellText(QPainter& painter, const QRect& frame, const QString& text, const CellTextLook& look);

}  // namespace contacts
