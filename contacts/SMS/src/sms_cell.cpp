// The message list's cells: their heights, backgrounds, drawing and button presses.
#include "contacts/SMS/sms_cell.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

#include "app/Widgets/named_image.h"
#include "contacts/SMS/nall_sms.h"
#include "contacts/SMS/sms_messages_model.h"

namespace contacts {

namespace {

// Draws each row as either a message or a file transfer, by its transfer role, taking all content
// from the model. Text is laid out by the same function for measuring and for painting, at a fixed
// width, so that the two agree. Button places come from ButtonRect both when drawn and when a
// mouse release is tested, and a hit goes to NAllSMS with the button's tag. Sizes are in pixels.
constexpr qreal kMessageMargin = 25;
constexpr qreal kLineFactor = 1.1;
constexpr int kButtonSize = 20;
constexpr int kTextTop = 20;
constexpr int kInset = 4;

using Model = SmsMessagesModel;

// Lays the text out as the cells show it; the height it takes, at most `most`.
qreal lay_out(QTextLayout& layout, qreal width, qreal most) {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  qreal height = 0;
  for (QTextLine line = layout.createLine(); line.isValid() && height < most; line = layout.createLine()) {
    line.setLineWidth(width);
    line.setPosition(QPointF(0, height));
    height += line.height();
  }
  layout.endLayout();
  // The last line may pass the limit: lines of 13 with a limit of 30 stop at 39, and 30 is
  // returned.
  return std::min(height, most);
}

// QTextLayout does not break at a newline character; the line separator is what forces a new line.
QString shown_text(QString text) { return text.replace(QLatin1Char('\n'), QChar::LineSeparator); }

}  // namespace

QFont SmsTextFont() {
  // The cell geometry is given in pixels, so the 11 is one too.
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(11);
  return font;
}

NSMSCell1::NSMSCell1(NAllSMS& sms, QObject* parent) : QStyledItemDelegate(parent), sms_(sms) {}

QString NSMSCell1::Identifier(const QModelIndex& index) {
  return index.data(Model::kTransferRole).toBool() ? QStringLiteral("transfer") : QStringLiteral("message");
}

// Two lines of 13 give 25 + 1.1 * 26 = 53.6, which sizeHint rounds up to 54. Without text only the
// margin is left.
qreal NSMSCell1::CalculateIdealHeight(const QString& text) {
  if (text.isEmpty()) return kMessageMargin;
  QTextLayout layout(shown_text(text), SmsTextFont());
  return kMessageMargin + kLineFactor * lay_out(layout, kTextWidth, kTextMaxHeight);
}

qreal NSMSCell1::HeightOfRow(const QModelIndex& index) const {
  // Transfer rows are answered before the cache, so a change between transfer states never meets a
  // stored height.
  if (index.data(Model::kTransferRole).toBool()) return kTransferHeight;
  const qint64 id = index.data(Model::kIdRole).toLongLong();
  // Heights are kept by message id, not row number, because an older page shifts the rows. The
  // text width is fixed, so resizing the list does not outdate them; a change to the text of a
  // known id would.
  const auto known = heights_.constFind(id);
  if (known != heights_.constEnd()) return *known;
  const qreal height = CalculateIdealHeight(index.data(Model::kMsgRole).toString());
  heights_.insert(id, height);
  return height;
}

// Button 1 stands left of button 2. In a cell whose right edge is 299, button 2 covers 276 to 295
// and button 1 covers 252 to 271, four pixels apart. The + 1 is there because QRect counts its
// right edge as inside.
QRect NSMSCell1::ButtonRect(const QRect& cell, int tag) {
  const int right = cell.right() - kInset - (tag == 1 ? kButtonSize + kInset : 0);
  return {right - kButtonSize + 1, cell.top() + (cell.height() - kButtonSize) / 2, kButtonSize, kButtonSize};
}

QSize NSMSCell1::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  return {option.rect.width(), static_cast<int>(std::ceil(HeightOfRow(index)))};
}

void NSMSCell1::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The save and restore pair keeps the font, pens and clip set here from reaching the next cell.
  painter->save();
  painter->fillRect(option.rect, index.data(Qt::BackgroundRole).value<QColor>());
  painter->setFont(SmsTextFont());
  if (Identifier(index) == QLatin1String("transfer"))
    paint_transfer(painter, option.rect, index);
  else
    paint_message(painter, option.rect, index);
  painter->restore();
}

void NSMSCell1::paint_message(QPainter* painter, const QRect& rect, const QModelIndex& index) const {
  const QRect head = rect.adjusted(kInset, 2, -kInset, 0);
  painter->setPen(index.data(Model::kNameColorRole).value<QColor>());
  painter->drawText(head, Qt::AlignLeft | Qt::AlignTop, index.data(Model::kGoodNameRole).toString());
  painter->setPen(Qt::gray);
  const QDateTime date = QDateTime::fromMSecsSinceEpoch(index.data(Model::kDateRole).toLongLong());
  painter->drawText(head, Qt::AlignRight | Qt::AlignTop, QLocale().toString(date, QLocale::ShortFormat));
  painter->setPen(Qt::black);
  QTextLayout layout(shown_text(index.data(Model::kMsgRole).toString()), SmsTextFont());
  lay_out(layout, kTextWidth, kTextMaxHeight);
  // The last line laid out may pass the height limit, so the drawing is cut at the row's edge.
  painter->setClipRect(rect);
  layout.draw(painter, QPointF(rect.left() + kInset, rect.top() + kTextTop));
}

void NSMSCell1::paint_transfer(QPainter* painter, const QRect& rect, const QModelIndex& index) const {
  painter->setPen(index.data(Model::kNameColorRole).value<QColor>());
  painter->drawText(rect.adjusted(kInset, kInset, -3 * kButtonSize, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                    index.data(Model::kTransNameRole).toString());
  const QVariant progress = index.data(Model::kProgressRole);
  // A row with no progress value gets no bar, even when its type would show one.
  if (!index.data(Model::kHideProgressRole).toBool() && progress.isValid()) {
    const QRect bar(rect.left() + kInset, rect.bottom() - 14, rect.width() - 3 * kButtonSize, 8);
    painter->setPen(Qt::gray);
    painter->drawRect(bar);
    // The outline takes one pixel on each side and drawRect reaches one past the width, so the
    // inside is width - 1: at width 240 and progress 50, 239 * 50 / 100 fills 119 pixels.
    const QRect filled(bar.left() + 1, bar.top() + 1, (bar.width() - 1) * progress.toInt() / 100, bar.height() - 1);
    painter->fillRect(filled, QColor(0, 117, 255));
  }
  if (!index.data(Model::kHideBtn1Role).toBool())
    painter->drawPixmap(ButtonRect(rect, 1), app::NamedImage(index.data(Model::kImageBtn1Role).toString()));
  if (!index.data(Model::kHideBtn2Role).toBool())
    painter->drawPixmap(ButtonRect(rect, 2), app::NamedImage(index.data(Model::kImageBtn2Role).toString()));
}

bool NSMSCell1::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                            const QModelIndex& index) {
  if (event->type() != QEvent::MouseButtonRelease || Identifier(index) != QLatin1String("transfer"))
    return QStyledItemDelegate::editorEvent(event, model, option, index);
  // The position and option.rect share the view's coordinates, so ButtonRect can be tested
  // directly.
  const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
  for (const int tag : {1, 2}) {
    const int hidden_role = tag == 1 ? Model::kHideBtn1Role : Model::kHideBtn2Role;
    // A hidden button takes no press; the release then goes on to the base class.
    if (index.data(hidden_role).toBool() || !ButtonRect(option.rect, tag).contains(at)) continue;
    sms_.FileButtonPressed(index.row(), tag);
    return true;
  }
  return QStyledItemDelegate::editorEvent(event, model, option, index);
}

}  // namespace contacts
