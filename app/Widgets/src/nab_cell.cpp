// Painting a call-history row.
#include "app/Widgets/nab_cell.h"

#include <QPainter>

namespace app {
namespace {

struct FieldColours {
  QColor name;
  QColor others;
};

// The mark outranks the selection for the name alone: a selected, marked row has a red name and
// white other texts.
FieldColours colours(bool highlighted, bool marked) {
  FieldColours out = highlighted ? FieldColours{Qt::yellow, Qt::white} : FieldColours{Qt::blue, Qt::black};
  if (marked) {
    out.name = Qt::red;
  }
  return out;
}

}  // namespace

// The table draws no highlight of its own for these rows: the colours of the texts show the selection.
void NABCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const bool highlighted = option.state & QStyle::State_Selected;
  const FieldColours shown = colours(highlighted, index.data(kMarkedRole).toBool());
  const QRect row = option.rect.adjusted(4, 2, -4, -2);
  const QRect top(row.left(), row.top(), row.width(), row.height() / 2);
  // The lower half starts at bottom() + 1 because QRect::bottom() is the last row inside the
  // rectangle. It also takes the odd pixel: a row of 37 splits into 18 and 19.
  const QRect bottom(row.left(), top.bottom() + 1, row.width(), row.height() - top.height());
  // The painter is shared with the other cells, so the font and pen set here must not outlive this
  // row.
  painter->save();
  painter->setFont(option.font);
  painter->setPen(shown.name);
  painter->drawText(top, Qt::AlignLeft | Qt::AlignVCenter, index.data(kNameRole).toString());
  painter->setPen(shown.others);
  painter->drawText(bottom, Qt::AlignLeft | Qt::AlignVCenter, index.data(kSecondFieldRole).toString());
  painter->drawText(top, Qt::AlignRight | Qt::AlignVCenter, index.data(kThirdFieldRole).toString());
  painter->restore();
}

QSize NABCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  // Two text lines plus the 2 pixels that paint trims at the top and at the bottom: a font height
  // of 15 gives 34.
  return QSize(200, 2 * option.fontMetrics.height() + 4);
}

}  // namespace app
