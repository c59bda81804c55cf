// The address book as the program puts it together between the phone core's two steps: the store opened and read,
// the list, the names, the presence, the voicemail indicator, the blocking and the changes, and the seams of the
// core's struct they fill.
//
// Main thread. The parts own what they make; the settings, the settings store and the window seams stay the caller's
// and must outlive them. The core must be gone (or never have been connected with these seams) before the parts go.
#pragma once

#include <QString>
#include <memory>

#include "contacts/addr_book.h"
#include "contacts/contact_blocking.h"
#include "contacts/contact_changes.h"
#include "contacts/contact_names.h"
#include "contacts/contact_presence.h"
#include "contacts/daylite_users.h"
#include "contacts/voicemail_indicator.h"
#include "phone/phone_core.h"
#include "platform/addressbook/address_book.h"

namespace contacts {

class AddressBookParts {
 public:
  struct Services {
    platform::UserDefaults& defaults;
    phone::NPreferences& preferences;
    // Either may be null.
    phone::MainWindowNotices* notices = nullptr;
    phone::HistoryWindow* dock = nullptr;
    // Where "sb_in.png" and "sb_out.png" are, and where contacts' pictures are written for the notices.
    QString picture_folder;
    QString cache_folder;
  };

  // Opens the store (a missing service or session bus leaves the book empty) and reads it.
  explicit AddressBookParts(const Services& services);
  AddressBookParts(const AddressBookParts&) = delete;
  AddressBookParts& operator=(const AddressBookParts&) = delete;

  // Every seam of the core's struct the address book fills; the watcher questions stay the window's.
  phone::PhoneCore::AddressBook Seams(phone::WatcherQuestions* questions);

  NAddrBook& book() { return *book_; }
  ContactNames& names() { return *names_; }
  ContactPresence& presence() { return *presence_; }
  VoicemailIndicator& voicemail() { return voicemail_; }
  ContactBlocking& blocking() { return *blocking_; }
  ContactChanges& changes() { return *changes_; }

 private:
  addressbook::AddressBookStore store_;
  std::unique_ptr<NAddrBook> book_;
  DayliteUsers daylite_;
  VoicemailIndicator voicemail_;
  std::unique_ptr<ContactNames> names_;
  std::unique_ptr<ContactChanges> changes_;
  std::unique_ptr<ContactPresence> presence_;
  std::unique_ptr<ContactBlocking> blocking_;
};

}  // namespace contacts
