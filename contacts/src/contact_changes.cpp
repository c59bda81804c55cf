/*
 * Adds and deletes contacts for other parts of the phone and keeps presence subscriptions in step.
 * The book does the writing, and its result decides whether the visible list is touched on a
 * deletion. Editing is passed on to a callback, if one was given.
 */
#include "contacts/contact_changes.h"

#include "contacts/contact_names.h"
#include "contacts/number_labels.h"
#include "contacts/split_number.h"
#include "engine/calls/presence.h"
#include "phone/nsip_commands.h"

namespace contacts {

bool SidExistsInContacts(const NAddrBook& book, int sid) {
  return std::any_of(book.Nodes().begin(), book.Nodes().end(), [sid](const Row& row) { return row->ContainsSid(sid); });
}

ContactChanges::ContactChanges(NAddrBook& book, ContactNames& names, std::function<void()> edit)
    : book_(book), names_(names), edit_(std::move(edit)) {}

bool ContactChanges::AddUser(const QString& name, const QString& number, const QString& label) {
  QString user;
  QString server;
  const bool has_server = SplitNumber(number, &user, &server);
  QString abid;
  // Nothing is added when the number already resolves to this very name; under a different name a
  // new contact is made.
  if (names_.NameForNumber(user, abid) == name) return false;
  // Shows all contacts first, so the new row is not put into whatever group happened to be
  // selected.
  book_.ChangeGroup(-1);
  const Row row = NABRow::InitAsEmpty();
  const QString sip = LabelText(addressbook::NumberLabel::kSip);
  row->AddNumber(number, label.isEmpty() ? LabelText(addressbook::NumberLabel::kMobile) : label);
  NAddrBook::ConvertName(name, *row);
  // The write-back watches "SIP" numbers itself.
  book_.AddToOSXAB(row);
  // AddToOSXAB puts the new row at the top, so it still has to move to its sorted place.
  book_.ReSort();
  // AddToOSXAB has already subscribed to a number labelled SIP; asking again here would do it
  // twice.
  if (has_server && row->iLabels.value(0) != sip) phone::NSIPCommands::StartSubscribe(user, server);
  return true;
}

void ContactChanges::EditSelectedEntry() {
  if (edit_) edit_();
}

bool ContactChanges::GroupShown() const {
  const auto& selector = book_.GroupSelector();
  const int entry = book_.SelectedEntry();
  return entry >= 0 && entry < selector.size() && selector[entry].tag != NAddrBook::kAllContactsTag;
}

bool ContactChanges::DeleteUser(const QString& id) {
  const Row row = id.isEmpty() ? nullptr : book_.GetABRowWithId(id);
  if (row == nullptr || !book_.DeleteABContact(row)) return false;
  // A group's list follows the book's change; the whole list drops the row at once.
  if (GroupShown()) return true;
  book_.RemoveObject(row);
  // Runs after the row has left the list, or the check would find the row itself and never close
  // anything. A subscription that another contact still uses stays open.
  for (const int sid : row->iSids) {
    if (sid > 0 && !SidExistsInContacts(book_, sid)) engine::jsubscription_close(sid);
  }
  return true;
}

}  // namespace contacts
