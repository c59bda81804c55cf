// Painting a contact or peer row: picture column, then the text.
#include "contacts/Browser/nbrowser_cell.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QPixmap>
#include <QToolTip>
#include <cmath>

#include "cell_text.h"

namespace contacts {
namespace {

// Paints a row from the model's roles: the picture is looked up first because it decides whether
// there is a picture column, then come the column's background, the picture, and the text in what
// is left of the row. The picture, colour and background helpers hold no painting state and are
// also used by the derived Facebook cell. Qt's own item painting is not called, so what the cell
// shows comes from the roles read here.
constexpr int kPictureInset = 4;

// Lower-left points turned to the top-left: the picture's bottom sits at ceil((height + size) / 2).
int PictureTop(const QRect& column, int frame_height, int size, int picture_height) {
  // In a row 25 high with size 22 and a picture 22 high, ceil(47 / 2.0) = 24 is the bottom and 2
  // the top. Dividing by 2 instead of 2.0 would cut 23.5 to 23 before the rounding up.
  return column.y() + static_cast<int>(std::ceil((frame_height + size) / 2.0)) - picture_height;
}

}  // namespace

NBrowserCell::NBrowserCell(QObject* parent) : QStyledItemDelegate(parent) {}

// An image is tried first, then a pixmap, then the default picture. The default may be null too,
// and the result is then null.
QImage NBrowserCell::Picture(const QModelIndex& index) const {
  const QVariant value = index.data(Qt::DecorationRole);
  QImage picture = value.canConvert<QImage>() ? value.value<QImage>() : QImage();
  if (picture.isNull() && value.canConvert<QPixmap>()) picture = value.value<QPixmap>().toImage();
  return picture.isNull() ? default_picture_ : picture;
}

void NBrowserCell::FillColours(const QStyleOptionViewItem& option, const QModelIndex& index, CellTextLook& look) {
  const QVariant own = index.data(Qt::ForegroundRole);
  look.colour = own.canConvert<QColor>() ? own.value<QColor>() : option.palette.color(QPalette::Text);
  if (own.canConvert<QBrush>() && !own.canConvert<QColor>()) look.colour = own.value<QBrush>().color();
  look.highlighted = (option.state & QStyle::State_Selected) != 0;
  look.custom_colour = index.data(kCustomColorRole).toBool();
  // The font is the view's, as handed to paint; initStyleOption is not called, so a Qt::FontRole
  // of the model has no effect.
  look.font = option.font;
}

void NBrowserCell::FillBackground(QPainter& painter, const QRect& column, const QModelIndex& index) {
  const QVariant background = index.data(Qt::BackgroundRole);
  if (background.canConvert<QBrush>()) painter.fillRect(column, background.value<QBrush>());
}

void NBrowserCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QRect frame = option.rect;
  QRect text_frame = frame;
  const QImage picture = Picture(index);
  painter->save();
  if (!picture.isNull()) {
    // With size 22 and tag 0 the column is 27 wide, so the text frame starts at 27 and the text
    // itself at 37. Without a picture there is no column and the text moves to the left edge.
    const QRect column(frame.x(), frame.y(), iSize + tag_ + 5, frame.height());
    text_frame.setLeft(column.right() + 1);
    FillBackground(*painter, column, index);
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The picture is drawn unscaled: iSize sets the column's width and the vertical place only.
    painter->drawImage(QPoint(column.x() + kPictureInset, PictureTop(column, frame.height(), iSize, picture.height())),
                       picture);
  }
  CellTextLook look;
  FillColours(option, index, look);
  // Moved 10 right and 2 down, 2 narrower, but never past the cell: a long name is truncated within it.
  const QRect shown = text_frame.adjusted(10, 2, 8, 2).intersected(frame);
  DrawCellText(*painter, shown, CellText(index.data(Qt::DisplayRole).toString()), look);
  painter->restore();
}

bool NBrowserCell::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                             const QModelIndex& index) {
  if (event == nullptr || view == nullptr || event->type() != QEvent::ToolTip)
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  const QString tip = index.data(Qt::ToolTipRole).toString();
  if (tip.isEmpty()) {
    // Takes away a tip still shown for another row.
    QToolTip::hideText();
    return true;
  }
  // Escaping makes markup in the tip show as typed, and white-space:pre keeps its line breaks and
  // spaces.
  QToolTip::showText(event->globalPos(), QStringLiteral("<p style='white-space:pre'>%1</p>").arg(tip.toHtmlEscaped()),
                     view);
  return true;
}

QSize NBrowserCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QSize base = QStyledItemDelegate::sizeHint(option, index);
  return {base.width() + iSize + 5, base.height()};
}

}  // namespace contacts
