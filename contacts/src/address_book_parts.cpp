/*
 * Builds the address book's objects and owns them. The order matters: the store is opened before
 * the book reads it, and each later object keeps references to earlier ones. Seams lends out plain
 * pointers, which are good only while this object lives; the watcher questions are merely passed
 * through.
 */
#include "contacts/address_book_parts.h"

namespace contacts {

AddressBookParts::AddressBookParts(const Services& services) : voicemail_(services.dock) {
  store_.Open();
  book_ = std::make_unique<NAddrBook>(store_, services.defaults, services.notices);
  book_->ReadFromOSXAB();
  names_ = std::make_unique<ContactNames>(*book_, services.defaults, daylite_);
  changes_ = std::make_unique<ContactChanges>(*book_, *names_);
  presence_ = std::make_unique<ContactPresence>(*book_, *names_, voicemail_, *changes_, services.picture_folder,
                                                services.cache_folder);
  blocking_ = std::make_unique<ContactBlocking>(*book_, services.preferences, services.defaults);
}

phone::PhoneCore::AddressBook AddressBookParts::Seams(phone::WatcherQuestions* questions) {
  return {.contacts = names_.get(),
          .presence = presence_.get(),
          .watcher_questions = questions,
          .history = changes_.get(),
          .names = names_.get(),
          .daylite = &daylite_};
}

}  // namespace contacts
