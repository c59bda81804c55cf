// The contact list: reading the book, the group selector and the live updates.
#include "contacts/addr_book.h"

#include "engine/media/settings/setting_keys.h"
#include "platform/user_defaults.h"

namespace contacts {
namespace {

// CurrentGroup returns a reference, so a group id with no array needs a lasting empty list to
// refer to.
const Rows kNoRows;
// Entries tagged above this make RemoveObject select the entry again instead of dropping the row
// itself.
constexpr int kLastRemovingTag = 8;

// Saved settings may hold anything, so the check is made on the 64-bit value before narrowing.
// With the range 0 to 2 and fallback 1, a stored 7 gives 1 and a stored 2 stays 2.
int InRange(qint64 value, int low, int high, int fallback) {
  return value >= low && value <= high ? static_cast<int>(value) : fallback;
}

}  // namespace

NAddrBook::NAddrBook(addressbook::AddressBookStore& store, platform::UserDefaults& defaults,
                     phone::MainWindowNotices* notices, QObject* parent)
    : QAbstractListModel(parent), store_(store), defaults_(defaults), notices_(notices) {
  // Entry 0 has to stay the all-contacts entry, because ShowAllContacts selects it by that index.
  selector_.append({QStringLiteral("All Contacts"), kAllContactsTag, {}});
}

QVariant NAddrBook::headerData(int /*section*/, Qt::Orientation /*orientation*/, int /*role*/) const { return {}; }

int NAddrBook::rowCount(const QModelIndex& parent) const {
  // A flat list has no children, so a valid parent has no rows. The model also reports itself
  // empty until ReadFromOSXAB has finished filling it.
  if (parent.isValid() || !read_) return 0;
  return static_cast<int>(CurrentGroup().size());
}

QVariant NAddrBook::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= CurrentGroup().size()) return {};
  const NABRow& row = *CurrentGroup()[index.row()];
  if (role == Qt::DisplayRole) return row.Name();
  if (role == Qt::DecorationRole) return row.iImage;
  if (role == Qt::ToolTipRole && !row.iNumbers.isEmpty()) return row.iNumbers.join('\n');
  return {};
}

// A running search wins over the group, and a null group id stands for the whole list. The
// reference points into live members, so it must not be held across a change to them.
const Rows& NAddrBook::CurrentGroup() const {
  if (iSearching) return iFoundItems;
  if (current_group_.isNull()) return iNodes;
  const auto found = iGroups.constFind(current_group_);
  return found != iGroups.constEnd() ? *found : kNoRows;
}

Row NAddrBook::GetABRowWithId(const QString& id) const { return by_id_.value(id); }

QString NAddrBook::GroupKeyForGroup(const QString& id) const {
  return group_keys_.contains(id) ? group_keys_[id].iId : QString();
}

// The pointer leads into group_keys_ and may dangle once a group is added or removed, so use it at
// once.
const NABGroup* NAddrBook::Group(const QString& id) const {
  const auto found = group_keys_.constFind(id);
  return found != group_keys_.constEnd() ? &*found : nullptr;
}

void NAddrBook::AddRow(const Row& row) {
  iNodes.append(row);
  // A row without an id is still listed, but id lookups and group membership can't reach it.
  if (!row->iId.isNull()) by_id_.insert(row->iId, row);
}

BookGroup NAddrBook::StoreGroup(const QString& id) const {
  const QString name = addressbook::GroupNameOfId(id);
  return {id, name, store_.GroupMembers(name)};
}

// Keeps the store's member order and skips uids that have no row, so the persons must be in by_id_
// before a group is built.
Rows NAddrBook::MembersOf(const BookGroup& group) const {
  Rows members;
  for (const QString& uid : group.members)
    if (const Row row = by_id_.value(uid)) members.append(row);
  return members;
}

// Call this once, on an open store: a second call would append the persons again and connect the
// change signal twice.
void NAddrBook::ReadFromOSXAB() {
  beginResetModel();
  for (const QString& uid : store_.PersonIds())
    if (Row row = NABRow::initWithABInfo2(*store_.Person(uid))) AddRow(row);
  // Groups come after the persons because MembersOf resolves uids through by_id_; the other way
  // round they would look empty and not be listed.
  for (const QString& name : store_.GroupNames()) AddOSXGroup(StoreGroup(addressbook::GroupId(name)), -1);
  read_ = true;
  iSortByTag = InRange(defaults_.integer(setting::kABSort), kSortFirstName, kSortAvailable, kSortLastName);
  iSearchType = InRange(defaults_.integer(setting::kABSearchType2), kSearchBegins, kSearchEnds, kSearchContains);
  endResetModel();
  // Connected only after the first read, so a change can't arrive while the list is half filled.
  connect(&store_, &addressbook::AddressBookStore::Changed, this, &NAddrBook::OSXABHasChanged);
  // The saved group is matched by id, not by title, since titles can be altered to keep them
  // apart. An id no longer listed changes nothing.
  const QString saved = defaults_.string(setting::kABGroup);
  for (int entry = 0; !saved.isEmpty() && entry < selector_.size(); ++entry)
    if (selector_[entry].tag == kGroupTag && selector_[entry].group_id == saved) ChangeGroup(entry);
  CreateFacebookGroup();
  // Persons were appended in store order, and ChangeGroup sorted at most a restored group, so the
  // shown list still has to be put in order.
  ReSort();
}

// Lists a group under a unique title, at the given position or at the end for -1. Groups without a
// name or without listed members are left out, which RebuildGroup relies on to notice an emptied
// group.
void NAddrBook::AddOSXGroup(const BookGroup& group, int position) {
  if (group.name.isEmpty()) return;
  const bool smart = group.id.toLower().endsWith(QLatin1String("absmartgroup"));
  const Rows members = MembersOf(group);
  if (members.isEmpty()) return;
  // Equal titles are told apart by trailing blanks: with "Work" taken the next one becomes "Work
  // ", and a third gets two blanks. The entry's group_id carries the real identity.
  QString title = group.name;
  const auto taken = [this](const QString& text) {
    return std::any_of(selector_.begin(), selector_.end(), [&](const SelectorEntry& e) { return e.title == text; });
  };
  while (taken(title)) title += ' ';
  iGroups.insert(group.id, members);
  group_keys_.insert(group.id, NABGroup::GroupWithId(group.id, title, !smart));
  const SelectorEntry entry{title, kGroupTag, group.id};
  if (position < 0 || position >= selector_.size()) {
    selector_.append(entry);
    return;
  }
  selector_.insert(position, entry);
  // Keeps the same entry selected when one is put in at or before it: with entry 3 selected, an
  // insert at 2 moves the selection to 4.
  if (selected_entry_ >= position) ++selected_entry_;
}

// The Facebook browser is a stand-in here: choosing it offers no view.
void NAddrBook::CreateFacebookGroup() { selector_.append({QStringLiteral("Facebook"), kFacebookTag, {}}); }

// Sends no model signals itself; its callers wrap it in a model reset.
void NAddrBook::ShowAllContacts() {
  current_group_ = QString();
  selected_entry_ = 0;
  defaults_.set(setting::kABGroup, QString(""));
}

// Ends a running search first, so that the sort at the end works on the group and not on old hits.
// An index out of range, such as the -1 from ContactChanges::AddUser, shows all contacts; an entry
// that is neither a known group nor all contacts leaves the shown group as it was.
void NAddrBook::ChangeGroup(int entry) {
  HideQuestionBox();
  beginResetModel();
  if (entry < 0 || entry >= selector_.size() || selector_[entry].tag == kAllContactsTag) {
    ShowAllContacts();
  } else if (selector_[entry].tag == kGroupTag && !GroupKeyForGroup(selector_[entry].group_id).isNull()) {
    current_group_ = selector_[entry].group_id;
    selected_entry_ = entry;
    defaults_.set(setting::kABGroup, current_group_);
  }
  endResetModel();
  ReSort();
}

void NAddrBook::RemoveObject(const Row& row) {
  if (selector_[selected_entry_].tag > kLastRemovingTag) {
    ChangeGroup(selected_entry_);
    return;
  }
  DropRow(row);
}

void NAddrBook::DropRow(const Row& row) {
  for (Rows& members : iGroups) members.removeAll(row);
  iNodes.removeAll(row);
  iFoundItems.removeAll(row);
  // The id is released only while it still leads to this row, so another row that has taken it
  // over stays findable.
  if (!row->iId.isNull() && by_id_.value(row->iId) == row) by_id_.remove(row->iId);
}

// Removes the group's data and its selector entry. If that entry was selected, the caller must set
// a new selection, as only selections behind it are corrected here.
void NAddrBook::DeleteGroup(const QString& id) {
  iGroups.remove(id);
  group_keys_.remove(id);
  for (int entry = 0; entry < selector_.size(); ++entry) {
    if (selector_[entry].tag != kGroupTag || selector_[entry].group_id != id) continue;
    selector_.removeAt(entry);
    if (selected_entry_ > entry) --selected_entry_;
    break;
  }
}

// A selected group that comes back empty leaves all contacts shown.
void NAddrBook::RebuildGroup(const QString& id) {
  // The position is noted before the removal so that the group returns to its old place in the
  // selector; -1 appends it.
  int position = -1;
  for (int entry = 0; entry < selector_.size(); ++entry)
    if (selector_[entry].tag == kGroupTag && selector_[entry].group_id == id) position = entry;
  const bool selected = current_group_ == id;
  DeleteGroup(id);
  AddOSXGroup(StoreGroup(id), position);
  if (!selected) return;
  if (iGroups.contains(id)) {
    // Set again because putting the entry back at the selected position has pushed the selection
    // one further on.
    selected_entry_ = position;
  } else {
    ShowAllContacts();
  }
}

// Applies one change record inside a single reset: insertions, then deletions, then updates. An id
// for which GroupNameOfId gives a name is a group; other ids are looked up as persons.
void NAddrBook::OSXABHasChanged(const addressbook::ChangeRecord& change) {
  beginResetModel();
  Rows placed;  // persons listed or refilled in this record
  for (const QString& id : change.inserted) {
    if (!addressbook::GroupNameOfId(id).isNull()) {
      if (!group_keys_.contains(id)) AddOSXGroup(StoreGroup(id), -1);
    } else if (const addressbook::PersonRecord* person = store_.Person(id); person && !by_id_.contains(id)) {
      if (Row row = NABRow::initWithABInfo2(*person)) {
        AddRow(row);
        placed.append(row);
      }
    }
  }
  for (const QString& id : change.deleted) {
    if (id.isEmpty()) continue;
    // A person gone from the book leaves the list whatever entry is selected.
    if (const Row row = by_id_.value(id)) {
      DropRow(row);
    } else if (group_keys_.contains(id)) {
      // The selection leaves the group before its data goes, since DeleteGroup does not handle a
      // selected entry.
      if (current_group_ == id) ShowAllContacts();
      DeleteGroup(id);
    }
  }
  for (const QString& id : change.updated) {
    if (const Row row = by_id_.value(id)) {
      const addressbook::PersonRecord* person = store_.Person(id);
      if (person != nullptr && row->ModifyObjectWithABInfo2(*person)) placed.append(row);
    } else if (group_keys_.contains(id)) {
      RebuildGroup(id);
    } else if (!addressbook::GroupNameOfId(id).isNull()) {
      // A group that was not listed, for instance because it had no members, gets its entry once
      // an update fills it.
      AddOSXGroup(StoreGroup(id), -1);
    }
  }
  endResetModel();
  // The list of all contacts stands sorted: only the rows this record touched move, where a full sort would cost a
  // large book each record. A shown group's array is rebuilt in member order and sorted whole.
  if (ShownList() != &iNodes) {
    ReSort();
    return;
  }
  for (const Row& row : std::as_const(placed)) Place(row);
}

// Moves the row to its place in the sorted list of all contacts (after the rows equal to it).
void NAddrBook::Place(const Row& row) {
  // Taken out first, because a new or renamed row would otherwise stand out of order in the range
  // the binary search needs sorted. Among Adams, Baker, Baker and Clark, another Baker goes in at
  // index 3.
  iNodes.removeOne(row);
  const auto at = std::upper_bound(iNodes.begin(), iNodes.end(), row, [this](const Row& a, const Row& b) {
    return NBrowserSortFunction(*a, *b, iSortDescending, iSortByTag) < 0;
  });
  iNodes.insert(at, row);
}

}  // namespace contacts
