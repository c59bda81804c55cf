// ContactTab: tab 1 of the main window, the contact list. It lays out the group selector, the search field and the
// contact table into the tab's page and keeps them in step with the address book: the selector chooses the shown
// group, a typed jump character opens the search field with that character, each keystroke filters, the header
// flips the sort direction and the sort items 71 to 73 change and store the order; a double click on a row shows its
// number chooser, whose numbers call through the window.
//
// Main thread. The tab's widgets belong to the page; the address book and the settings stay the caller's and must
// outlive the tab, as must the window.
#pragma once

#include <QObject>
#include <memory>

#include "contacts/Browser/nbrowser_cell.h"
#include "contacts/Browser/table_delegate.h"
#include "contacts/Tab/contact_tab_window.h"

class QMenu;
class QWidget;
class Ui_ContactTab;

namespace platform {
class UserDefaults;
}

namespace contacts {

class NAddrBook;
class NTableViewAB;
class NumberChooser;

class ContactTab : public QObject, public NTableViewABDelegate {
  Q_OBJECT

 public:
  ContactTab(NAddrBook& book, platform::UserDefaults& defaults, ContactTabWindow& window, QWidget& page);
  ~ContactTab() override;

  NTableViewAB& Table() const;
  // Refills the group selector from the address book's entries.
  void ReloadGroups();
  // Opens the search field with the text, the caret behind it (ShowQuestionBox:event:); nothing while searching.
  void ShowQuestionBox(const QString& text);
  void HideQuestionBox();
  bool Searching() const;
  // The sort items 71 to 73: sorts and stores the order under ABSort.
  void SortBy(int order);
  // The number chooser of the row (ShowConnConfirm:row:), and whether one is shown.
  void ShowConnConfirm(int row);
  const NumberChooser& Chooser() const { return *chooser_; }

  // NTableViewABDelegate
  bool SelectItemWithLetter(QChar letter, const QKeyEvent& event) override;
  bool HideConnConfirm() override;
  // The row menu: the e-mail submenu (69) filled for the clicked row by CreateEmailMenu.
  QMenu* Menu() override;
  bool CreateEmailMenu(QMenu& menu, int row) override;

  static constexpr int kEmailMenuTag = 69;

 private:
  void Search(const QString& typed);
  void HeaderClicked();

  NAddrBook& book_;
  platform::UserDefaults& defaults_;
  std::unique_ptr<Ui_ContactTab> ui_;
  QWidget& page_;
  NBrowserCell cell_;
  std::unique_ptr<NumberChooser> chooser_;
  std::unique_ptr<QMenu> row_menu_;
  bool descending_ = false;
};

}  // namespace contacts
