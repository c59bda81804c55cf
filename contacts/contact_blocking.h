// Putting a contact on the settings store's block lists (1: watchers, 2: callers and senders) by its display name,
// taking it off with its numbers, and asking whether it is on them. The address book passes no server.
//
// Main thread. The book, the settings store and the defaults stay the caller's and must outlive this object.
#pragma once

#include <QString>

#include "contacts/addr_book.h"

namespace phone {
class NPreferences;
}

namespace contacts {

class ContactBlocking {
 public:
  ContactBlocking(const NAddrBook& book, phone::NPreferences& preferences, const platform::UserDefaults& defaults);

  // Whether the contact of that id is on either list by its display name or a number as stored; NO while both lists
  // are off.
  bool IsUserBlocked(const QString& id) const;
  // Blocks the row's display name on both lists, or takes it off them together with each number and its user part.
  // A null row or an empty name does nothing.
  void BlockUser(const Row& row, bool block);

 private:
  void RemoveFromBoth(const QString& user);

  const NAddrBook& book_;
  phone::NPreferences& preferences_;
  const platform::UserDefaults& defaults_;
};

}  // namespace contacts
