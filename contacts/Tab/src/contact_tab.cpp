// Tab 1's widgets kept in step with the address book.
#include "contacts/Tab/contact_tab.h"

#include <QDesktopServices>
#include <QHeaderView>
#include <QImage>
#include <QMenu>

#include "app/Widgets/named_image.h"
#include "contacts/Browser/ntable_view_ab.h"
#include "contacts/Tab/mail_link.h"
#include "contacts/Tab/number_chooser.h"
#include "contacts/addr_book.h"
#include "platform/user_defaults.h"
#include "search_text.h"
#include "ui_ContactTab.h"

namespace contacts {
namespace {

// Connects the contact tab's widgets to the address book, which is also the table's model. Typed
// letters and edits pass through SearchText to the book's filter, the selector changes its group,
// and the header and SortBy change its order. Row actions read the row from the book's current
// group, so row numbers are valid only for what is shown at that moment.
constexpr int kPictureSize = 22;
constexpr int kSelectorOffset = 34;
constexpr char kSortKey[] = "ABSort";

}  // namespace

ContactTab::ContactTab(NAddrBook& book, platform::UserDefaults& defaults, ContactTabWindow& window, QWidget& page)
    : book_(book),
      defaults_(defaults),
      ui_(std::make_unique<Ui_ContactTab>()),
      page_(page),
      chooser_(std::make_unique<NumberChooser>(window)) {
  ui_->setupUi(&page);
  // The tab is made on its first selection, when the page is already shown: show the form's widgets as showing the
  // page would have, leaving hidden those the form hides.
  for (QWidget* child : page.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (!child->testAttribute(Qt::WA_WState_ExplicitShowHide)) child->show();
  cell_.SetPictureSize(kPictureSize);
  cell_.SetDefaultPicture(ListPicture(app::NamedImage(QStringLiteral("user")).toImage()));
  NTableViewAB& table = *ui_->table;
  table.setItemDelegate(&cell_);
  table.setModel(&book_);
  table.SetTableDelegate(this);
  table.SetSelector(app::NamedImage(QStringLiteral("abselector")), kSelectorOffset);
  table.setSelectionMode(QAbstractItemView::SingleSelection);
  // Matches the initial value of descending_; HeaderClicked changes both together.
  table.horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
  connect(table.horizontalHeader(), &QHeaderView::sectionClicked, this, &ContactTab::HeaderClicked);
  ReloadGroups();
  // activated reports only the user's choice, so setCurrentIndex in ReloadGroups does not change
  // the group. The search ends before the group changes.
  connect(ui_->groupSelector, &QComboBox::activated, this, [this](int entry) {
    HideQuestionBox();
    book_.ChangeGroup(entry);
  });
  connect(ui_->searchField, &QLineEdit::textEdited, this, &ContactTab::Search);
  connect(&table, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex& index) { ShowConnConfirm(index.row()); });
}

// The widgets belong to the page and can outlive the tab, so the table must drop its pointers to
// this object and to cell_.
ContactTab::~ContactTab() {
  chooser_->Hide();
  ui_->table->SetTableDelegate(nullptr);
  ui_->table->setItemDelegate(nullptr);
}

NTableViewAB& ContactTab::Table() const { return *ui_->table; }

void ContactTab::ReloadGroups() {
  QComboBox& selector = *ui_->groupSelector;
  selector.clear();
  // Titles are shown as they are: a combo box item renders no markup and makes no shortcut.
  for (const NAddrBook::SelectorEntry& entry : book_.GroupSelector()) selector.addItem(entry.title, entry.tag);
  selector.setCurrentIndex(book_.SelectedEntry());
}

// A letter typed while the field is open does not replace the search text.
void ContactTab::ShowQuestionBox(const QString& text) {
  if (Searching()) return;
  QLineEdit& field = *ui_->searchField;
  field.setText(SearchText(text));
  field.show();
  field.raise();
  field.setFocus(Qt::OtherFocusReason);
  // The caret behind the initial text, set here rather than by a posted key.
  field.setCursorPosition(static_cast<int>(field.text().size()));
  // setText does not emit textEdited, so the first filtering is started here.
  book_.SearchFieldAction(field.text());
}

// Ends the filter only if the book is searching, which spares it a needless call when the field
// was already closed.
void ContactTab::HideQuestionBox() {
  ui_->searchField->hide();
  ui_->searchField->clear();
  if (book_.Searching()) book_.SearchFieldAction(QString());
}

bool ContactTab::Searching() const { return ui_->searchField->isVisible(); }

void ContactTab::Search(const QString& typed) {
  const QString text = SearchText(typed);
  // Writes back only a text that SearchText changed, because setText moves the caret to the end.
  // It does not call Search again.
  if (text != typed) ui_->searchField->setText(text);
  // Deleting the last character closes the field and returns the keyboard to the table.
  if (text.isEmpty()) {
    HideQuestionBox();
    ui_->table->setFocus(Qt::OtherFocusReason);
    return;
  }
  book_.SearchFieldAction(text);
}

void ContactTab::ShowConnConfirm(int row) {
  const Rows& shown = book_.CurrentGroup();
  if (row < 0 || row >= shown.size()) return;
  NTableViewAB& table = *ui_->table;
  const QRect in_table = table.visualRect(book_.index(row));
  // visualRect counts from the viewport, not from the table's frame or header, so the mapping
  // starts there. The chooser is placed in page coordinates.
  const QRect in_page(table.viewport()->mapTo(&page_, in_table.topLeft()), in_table.size());
  chooser_->Show(shown[row]->iNumbers, in_page, page_);
}

// Built on first use and then reused; the tag is how CreateEmailMenu finds the submenu.
QMenu* ContactTab::Menu() {
  if (row_menu_ == nullptr) {
    row_menu_ = std::make_unique<QMenu>();
    QMenu* mail = row_menu_->addMenu(tr("E-mail"));
    mail->menuAction()->setProperty("tag", kEmailMenuTag);
  }
  return row_menu_.get();
}

bool ContactTab::CreateEmailMenu(QMenu& menu, int row) {
  QAction* item = nullptr;
  for (QAction* action : menu.actions())
    if (action->property("tag").toInt() == kEmailMenuTag) item = action;
  const Rows& shown = book_.CurrentGroup();
  if (item == nullptr || item->menu() == nullptr || row < 0 || row >= shown.size()) return true;
  QMenu& mail = *item->menu();
  // The menu is shared by all rows, so the previous contact's addresses go first.
  mail.clear();
  for (const QString& address : shown[row]->iEmails) {
    const QUrl link = MailLink(address);
    // Addresses for which MailLink gives no valid link are left out; if none remains, the submenu
    // is disabled.
    if (!link.isValid()) continue;
    mail.addAction(PlainMenuTitle(address), this, [link] { QDesktopServices::openUrl(link); });
  }
  item->setEnabled(!mail.isEmpty());
  return true;
}

bool ContactTab::HideConnConfirm() {
  chooser_->Hide();
  return true;
}

bool ContactTab::SelectItemWithLetter(QChar letter, const QKeyEvent& /*event*/) {
  ShowQuestionBox(QString(letter));
  return true;
}

// An order outside the range is neither applied nor stored.
void ContactTab::SortBy(int order) {
  if (order < NAddrBook::kSortFirstName || order > NAddrBook::kSortAvailable) return;
  book_.SortBy(order);
  defaults_.set(QString::fromLatin1(kSortKey), order);
}

// Each click reverses the direction, the first one to descending. Unlike the order in SortBy, the
// direction is not written to the settings here.
void ContactTab::HeaderClicked() {
  descending_ = !descending_;
  book_.SetSortDescending(descending_);
  ui_->table->horizontalHeader()->setSortIndicator(0, descending_ ? Qt::DescendingOrder : Qt::AscendingOrder);
}

}  // namespace contacts
