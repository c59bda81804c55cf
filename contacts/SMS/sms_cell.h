// NSMSCell1: the cells of the message list, as an item delegate of SmsMessagesModel. A "message" cell shows the
// sender, the date and the text (always plain text); a "transfer" cell the transfer's line, its progress and its two
// buttons (tag 1 accept, tag 2 refuse, stop or reveal), whose presses go to the history's FileButtonPressed.
// Row heights are measured once per row and kept.
//
// Main thread only. The history is borrowed and must outlive the delegate.
#pragma once

#include <QFont>
#include <QHash>
#include <QStyledItemDelegate>

namespace contacts {

class NAllSMS;

class NSMSCell1 : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr qreal kTransferHeight = 70;
  static constexpr qreal kTextWidth = 198;
  static constexpr qreal kTextMaxHeight = 800;

  explicit NSMSCell1(NAllSMS& sms, QObject* parent = nullptr);

  // "transfer" or "message".
  static QString Identifier(const QModelIndex& index);
  // 25 + 1.1 × the height the text takes in 11-point Arial, 198 wide (at most 800 high).
  static qreal CalculateIdealHeight(const QString& text);
  // The row's height: 70 for a transfer, else the text's ideal height.
  qreal HeightOfRow(const QModelIndex& index) const;
  // Where the cell's button with the tag lies within the cell's rectangle.
  static QRect ButtonRect(const QRect& cell, int tag);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 protected:
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

 private:
  void paint_message(QPainter* painter, const QRect& rect, const QModelIndex& index) const;
  void paint_transfer(QPainter* painter, const QRect& rect, const QModelIndex& index) const;

  NAllSMS& sms_;
  mutable QHash<qint64, qreal> heights_;  // by row id
};

// The font the cells measure and draw texts in.
QFont SmsTextFont();

}  // namespace contacts
