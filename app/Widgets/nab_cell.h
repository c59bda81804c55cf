// The call-history row: a name and two more texts, coloured by the row's selection, the name red for an unseen
// missed call. Main thread only.
#pragma once

#include <QStyledItemDelegate>

namespace app {

// The roles the history model gives a row's texts (tags 1, 2 and 3 of the row) and its mark.
enum NABCellRole {
  kNameRole = Qt::UserRole + 1,
  kSecondFieldRole,
  kThirdFieldRole,
  kMarkedRole,
};

class NABCell : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace app
