// NAddrBook's contact list without its window: the rows of the book's persons with numbers, the group selector's
// entries (all contacts, the book's groups, Facebook), the live updates, search, sort and the write-back. The rows
// shown (CurrentGroup) are the item model's rows.
//
// Main thread. The address book owns its rows and groups; the store, the settings and the notices stay the
// caller's and must outlive it.
#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>
#include <memory>

#include "contacts/ab_row.h"
#include "platform/addressbook/address_book.h"

namespace platform {
class UserDefaults;
}
namespace phone {
class MainWindowNotices;
}

namespace contacts {

using Row = std::shared_ptr<NABRow>;
using Rows = QList<Row>;

// A group as the book hands it over: id, name and member UIDs in member order.
struct BookGroup {
  QString id;
  QString name;
  QStringList members;
};

class NAddrBook : public QAbstractListModel {
  Q_OBJECT

 public:
  // Tags of the group selector's entries.
  static constexpr int kAllContactsTag = 1;
  static constexpr int kGroupTag = 0;
  static constexpr int kFacebookTag = 10;
  // Sort orders and search modes.
  static constexpr int kSortFirstName = 71;
  static constexpr int kSortLastName = 72;
  static constexpr int kSortAvailable = 73;
  static constexpr int kSearchBegins = 11;
  static constexpr int kSearchContains = 12;
  static constexpr int kSearchEnds = 13;

  struct SelectorEntry {
    QString title;
    int tag = kGroupTag;
    QString group_id;  // the key's id for a group entry
  };

  // `notices` may be null (no notice is posted then).
  NAddrBook(addressbook::AddressBookStore& store, platform::UserDefaults& defaults,
            phone::MainWindowNotices* notices = nullptr, QObject* parent = nullptr);

  // Item model: one row per entry of CurrentGroup(); the display name, the list picture, the numbers as tool tip.
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // No header text: the list's header shows only the sort indicator.
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Reads the store's persons and groups, selects the saved group (ABGroup), adds the Facebook entry, sorts by the
  // saved order (ABSort); follows the store's change records from then on.
  void ReadFromOSXAB();
  void AddOSXGroup(const BookGroup& group, int position);
  void CreateFacebookGroup();
  // Selects a selector entry; -1 stands for no sender (all contacts).
  void ChangeGroup(int entry);
  void OSXABHasChanged(const addressbook::ChangeRecord& change);
  void RemoveObject(const Row& row);

  const Rows& CurrentGroup() const;
  const Rows& Nodes() const { return iNodes; }
  Row GetABRowWithId(const QString& id) const;
  // The key of iGroups with that id; a null string when none.
  QString GroupKeyForGroup(const QString& id) const;
  const NABGroup* Group(const QString& id) const;
  const QList<SelectorEntry>& GroupSelector() const { return selector_; }
  int SelectedEntry() const { return selected_entry_; }

  // Search as typed: an empty text ends the search.
  void SearchFieldAction(const QString& text);
  void SetSearchType(int mode);
  void HideQuestionBox();
  bool Searching() const { return iSearching; }
  const Rows& FoundItems() const { return iFoundItems; }

  void SortBy(int order);
  int SortOrder() const { return iSortByTag; }
  void ReSort();
  // Tells the views that the row's shown values changed; nothing when the shown list lacks it.
  void RefreshRow(const Row& row);
  // The header click: flips the direction.
  void SetSortDescending(bool descending);
  // Negative, zero or positive as a sorts before, with or after b.
  static int NBrowserSortFunction(const NABRow& a, const NABRow& b, bool reverse, int order);

  // Write-back. AddToOSXAB stores the new UID in the row once the book has it (also later, after a reopening).
  void AddToOSXAB(const Row& row);
  bool ModifyOSXAB(const Row& row);
  bool DeleteABContact(const Row& row);
  // Splits a typed name into the row's names (ConvertName:intoFirstLastIn:).
  static void ConvertName(const QString& name, NABRow& row);

 private:
  void AddRow(const Row& row);
  void DropRow(const Row& row);
  void RebuildGroup(const QString& id);
  void DeleteGroup(const QString& id);
  void ShowAllContacts();
  Rows MembersOf(const BookGroup& group) const;
  BookGroup StoreGroup(const QString& id) const;
  addressbook::PersonRecord RecordOf(const NABRow& row, const addressbook::PersonRecord* stored) const;
  QString CurrentGroupName() const;
  // The array CurrentGroup() shows, to be sorted in place.
  Rows* ShownList();
  void Place(const Row& row);

  addressbook::AddressBookStore& store_;
  platform::UserDefaults& defaults_;
  phone::MainWindowNotices* notices_;
  bool read_ = false;
  Rows iNodes;
  QHash<QString, Row> by_id_;
  Rows iFoundItems;
  QHash<QString, Rows> iGroups;  // by group id
  QHash<QString, NABGroup> group_keys_;
  QString current_group_;  // the selected group's id, null for all contacts
  QList<SelectorEntry> selector_;
  int selected_entry_ = 0;
  bool iSearching = false;
  QString search_text_;
  int iSearchType = kSearchContains;
  int iSortByTag = kSortFirstName;
  bool iSortDescending = false;
};

}  // namespace contacts
