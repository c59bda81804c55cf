// NBrowserFacebookCell: the cell of the Facebook friends list: the friend's picture at 24 x 24, the name and, for a
// friend with phone numbers (kHasPhoneRole), the call icon "call_2".
//
// Main thread. The cell keeps the call icon.
#pragma once

#include "contacts/Browser/nbrowser_cell.h"

namespace contacts {

class NBrowserFacebookCell : public NBrowserCell {
  Q_OBJECT

 public:
  explicit NBrowserFacebookCell(QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  QImage call_icon_;
};

}  // namespace contacts
