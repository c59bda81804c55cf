/*
 * Tells attached views to redraw one contact's row, provided the shown group or search result
 * contains it.
 */
#include "contacts/addr_book.h"

namespace contacts {

void NAddrBook::RefreshRow(const Row& row) {
  const qsizetype at = CurrentGroup().indexOf(row);
  if (at < 0) return;
  const QModelIndex changed = index(static_cast<int>(at));
  Q_EMIT dataChanged(changed, changed);
}

}  // namespace contacts
