// Tab 1 made on its first selection.
#include "contacts/Tab/address_book_part.h"

#include <QStackedWidget>

#include "contacts/Tab/contact_tab.h"
#include "contacts/addr_book.h"
#include "platform/addressbook/address_book.h"

namespace contacts {

AddressBookPart::AddressBookPart(Services services, QStackedWidget& tabs) : services_(services), tabs_(tabs) {
  selection_ = QObject::connect(&tabs_, &QStackedWidget::currentChanged, &tabs_, [this](int index) {
    if (index == kTabIndex) TabSelected();
  });
  if (tabs_.currentIndex() == kTabIndex) TabSelected();
}

// The tab goes before the list it shows, the list before the store.
AddressBookPart::~AddressBookPart() {
  QObject::disconnect(selection_);
  tab_.reset();
  book_.reset();
}

void AddressBookPart::TabSelected() {
  QWidget* page = tabs_.widget(kTabIndex);
  if (tab_ != nullptr || page == nullptr) return;
  store_ = std::make_unique<addressbook::AddressBookStore>();
  store_->Open();
  book_ = std::make_unique<NAddrBook>(*store_, services_.defaults, services_.notices);
  book_->ReadFromOSXAB();
  tab_ = std::make_unique<ContactTab>(*book_, services_.defaults, services_.window, *page);
}

}  // namespace contacts
