// Painting a Facebook friend's row: picture, name and the call icon of a friend with numbers.
#include "contacts/Browser/nbrowser_facebook_cell.h"

#include <QPainter>
#include <cmath>

#include "app/Widgets/named_image.h"
#include "cell_text.h"

namespace contacts {
namespace {

// Paints a friend's row with fixed sizes: the picture is scaled on each paint, while the call icon
// is scaled once at construction. The base cell supplies the picture, background and colours, and
// the text goes through the same cleaning and drawing as in the other lists. The phone role
// decides both the room kept at the right of the name and whether the icon is drawn.
constexpr int kPictureSide = 24;
constexpr int kIconSide = 20;

// The bottom at ceil((height + lift) / 2) below the column's top, as a top edge for a picture that high.
int TopFor(const QRect& column, int frame_height, int lift, int height) {
  // In a row 30 high, lift 22 and height 24 give ceil(26) - 24 = 2 below the column's top.
  return column.y() + static_cast<int>(std::ceil((frame_height + lift) / 2.0)) - height;
}

}  // namespace

NBrowserFacebookCell::NBrowserFacebookCell(QObject* parent)
    : NBrowserCell(parent),
      call_icon_(app::NamedImage(QStringLiteral("call_2"))
                     .toImage()
                     .scaled(kIconSide, kIconSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)) {}

void NBrowserFacebookCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  const QRect frame = option.rect;
  // The column is kept even when there is no picture, so the names of all rows start at the same
  // place.
  const QRect column(frame.x(), frame.y(), Tag() + 27, frame.height());
  const bool has_phone = index.data(kHasPhoneRole).toBool();
  painter->save();
  painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
  FillBackground(*painter, column, index);
  const QImage picture = Picture(index);
  if (!picture.isNull()) {
    const QImage shown = picture.scaled(kPictureSide, kPictureSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    painter->drawImage(QPoint(column.x() + 4, TopFor(column, frame.height(), 22, kPictureSide)), shown);
  }
  QRect text_frame(column.right() + 1, frame.y(), frame.width() - column.width(), frame.height());
  // The right edge moves 30 in for a friend with phone numbers, so a long name is cut earlier.
  text_frame = text_frame.adjusted(10, 2, has_phone ? -30 : 0, 2).intersected(frame);
  CellTextLook look;
  FillColours(option, index, look);
  DrawCellText(*painter, text_frame, CellText(index.data(Qt::DisplayRole).toString()), look);
  if (has_phone && !call_icon_.isNull()) {
    const QRect icon_column(text_frame.x(), text_frame.y(), Tag() + 27, text_frame.height());
    // The icon's place counts from the text's left edge, not from the row's right one: with tag 0
    // in a row at x 0 it is 27 + 10 + 134 = 171.
    painter->drawImage(QPoint(icon_column.x() + 134, TopFor(icon_column, frame.height(), 18, kIconSide)), call_icon_);
  }
  painter->restore();
}

}  // namespace contacts
