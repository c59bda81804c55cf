// Drawing a list cell's text.
#include "cell_text.h"

#include <QFontMetrics>
#include <QPainter>

namespace contacts {
namespace {

// Prepares and draws a cell's text in two steps. CellText reduces the raw text to at most one line
// break, and DrawCellText takes that break as the choice between one line in the caller's look and
// two bold lines in fixed colours. Cleaning has to come first, since the part after the first
// break is drawn as a single line.
constexpr int kNamePixels = 12;
constexpr int kSecondPartPixels = 9;

void DrawLine(QPainter& painter, const QRect& frame, const QString& line, const QFont& font, const QColor& colour) {
  const QFontMetrics metrics(font);
  painter.setFont(font);
  painter.setPen(colour);
  painter.drawText(frame, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   metrics.elidedText(line, Qt::ElideMiddle, frame.width()));
}

}  // namespace

QString CellText(const QString& text) {
  QString out;
  out.reserve(text.size());
  bool line_break_kept = false;
  for (const QChar c : text) {
    // "Ann\nWork\nHome" becomes "Ann\nWork Home", while "\r\n" becomes a space and then the break.
    if (c == '\n' && !line_break_kept) {
      line_break_kept = true;
      out.append(c);
    } else if (c == '\n' || c == '\r' || c == '\t') {
      out.append(' ');
    } else if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format) {
      out.append(c);
    }
  }
  return out;
}

QFont BoldCellFont(int pixels) {
  QFont font;
  font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
  font.setBold(true);
  font.setPixelSize(pixels);
  return font;
}

void DrawCellText(QPainter& painter, const QRect& frame, const QString& text, const CellTextLook& look) {
  painter.save();
  painter.setClipRect(frame, Qt::IntersectClip);
  const qsizetype line_break = text.indexOf('\n');
  if (line_break < 0) {
    const QColor colour = look.highlighted && !look.custom_colour ? QColor(Qt::white) : look.colour;
    DrawLine(painter, frame, text, look.font, colour);
  } else {
    const QFont name = BoldCellFont(kNamePixels);
    DrawLine(painter, frame, text.left(line_break), name, look.highlighted ? Qt::yellow : Qt::blue);
    // The second part starts one line of the name font lower.
    const QRect second = frame.adjusted(0, QFontMetrics(name).lineSpacing(), 0, 0);
    DrawLine(painter, second, text.mid(line_break + 1), BoldCellFont(kSecondPartPixels),
             look.highlighted ? Qt::white : Qt::black);
  }
  painter.restore();
}

}  // namespace contacts
