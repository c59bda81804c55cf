// Contacts other components add and the delete menu removes: a new contact for a number the book cannot name yet
// (written back and its address watched), and a deletion that closes the subscriptions no other contact holds.
//
// Main thread; no stack lock held. The book and the names stay the caller's and must outlive this object.
#pragma once

#include <QString>
#include <functional>

#include "contacts/addr_book.h"
#include "phone/history_seams.h"

namespace contacts {

class ContactNames;

// Whether some contact of the whole list holds the subscription id for one of its numbers.
bool SidExistsInContacts(const NAddrBook& book, int sid);

class ContactChanges final : public phone::HistoryAddressBook {
 public:
  // `edit` opens the selected entry for editing (the tab's); may be empty.
  ContactChanges(NAddrBook& book, ContactNames& names, std::function<void()> edit = {});

  // NO when the book already gives the number's user part that name; else the contact is shown on top of all
  // contacts, written back and, when the number has a server part, its user part watched there.
  bool AddUser(const QString& name, const QString& number, const QString& label) override;
  void EditSelectedEntry() override;
  // Removes the contact of that id from the shown group, or from the book with its subscriptions no other contact
  // holds; false when there is no such contact or the book refuses.
  bool DeleteUser(const QString& id);

 private:
  bool GroupShown() const;

  NAddrBook& book_;
  ContactNames& names_;
  std::function<void()> edit_;
};

}  // namespace contacts
