// AddressBookPart: tab 1 as a part of the main window: the address-book store, the contact list over it and the
// contact tab on the window's address-book page. The book is opened when the tab is first selected, so a window
// that never shows its contacts never starts the address-book service.
//
// Main thread. The part owns the store, the list and the tab; the tab view, the page, the settings, the notices and
// the window are the caller's and must outlive the part.
#pragma once

#include <QMetaObject>
#include <memory>

class QStackedWidget;
class QWidget;

namespace addressbook {
class AddressBookStore;
}
namespace phone {
class MainWindowNotices;
}
namespace platform {
class UserDefaults;
}

namespace contacts {

class ContactTab;
class ContactTabWindow;
class NAddrBook;

class AddressBookPart {
 public:
  static constexpr int kTabIndex = 1;

  struct Services {
    platform::UserDefaults& defaults;
    phone::MainWindowNotices* notices;  // may be null
    ContactTabWindow& window;
  };
  // Follows the tab view's selection; the page is the tab view's page kTabIndex.
  AddressBookPart(Services services, QStackedWidget& tabs);
  ~AddressBookPart();

  // Opens the book and lays out the tab, once; called when tab 1 becomes the current one.
  void TabSelected();
  // Null until the tab was first selected.
  ContactTab* Tab() const { return tab_.get(); }
  NAddrBook* Book() const { return book_.get(); }

 private:
  Services services_;
  QStackedWidget& tabs_;
  std::unique_ptr<addressbook::AddressBookStore> store_;
  std::unique_ptr<NAddrBook> book_;
  std::unique_ptr<ContactTab> tab_;
  QMetaObject::Connection selection_;
};

}  // namespace contacts
