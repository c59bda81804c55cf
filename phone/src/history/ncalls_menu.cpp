// NCalls: the table's context menu (tags 65 to 68), calling a row again and deleting rows.
#include "phone/ncalls.h"

namespace phone {

// Carries out the context menu and the double click on the selected history row; without a
// selection these actions do nothing. Deletions go through remove_rows, which also clears the
// selection and saves. IsPhoneNumber only rules out ASCII letters, so an empty text passes.
bool NCalls::IsPhoneNumber(const QString& text) {
  for (const QChar c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return false;
  }
  return true;
}

void NCalls::CtxMenu(int tag) {
  switch (tag) {
    case CallRowTag:
      DoubleClick();
      break;
    case DeleteOlderTag:
      // Newest rows come first, so this removes the selected row and those below it: index 3 of 10
      // rows removes 7.
      if (selected() != nullptr) remove_rows(iCurrentType, selected_row_, Rows(iCurrentType).size() - selected_row_);
      break;
    case AddToAddressBookTag:
      add_selected_to_address_book();
      break;
    case DeleteRowTag:
      DeleteSelectedItem();
      break;
    default:
      break;
  }
}

void NCalls::DoubleClick() {
  const RowPtr row = selected();
  if (row == nullptr || window_ == nullptr) return;
  if (row->IsLocalPeer())
    window_->CallAnyServer(row->iName, row->iServer);
  else
    window_->CallTheNumber(row->iHardNumber, row->iServer);
}

void NCalls::DeleteSelectedItem() {
  if (selected() != nullptr) remove_rows(iCurrentType, selected_row_, 1);
}

bool NCalls::ValidateMenuItem() const { return selected() != nullptr; }

void NCalls::add_selected_to_address_book() {
  const RowPtr row = selected();
  if (row == nullptr || address_book_ == nullptr) return;
  QString number = row->iHardNumber;
  QString label;
  // A hard number with letters needs its server to be reachable: "bob" on "pbx" becomes "bob@pbx".
  if (!row->iServer.isEmpty() && !IsPhoneNumber(number)) {
    number = QStringLiteral("%1@%2").arg(row->iHardNumber, row->iServer);
    label = QStringLiteral("SIP");
  }
  if (address_book_->AddUser(row->iName, number, label)) address_book_->EditSelectedEntry();
}

}  // namespace phone
