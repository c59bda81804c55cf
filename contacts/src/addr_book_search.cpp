// Search as the user types and the list's sort orders.
#include <QCollator>

#include "contacts/addr_book.h"
#include "platform/user_defaults.h"

namespace contacts {
namespace {

// Compares case as it stands, so both strings must come in lowered; an unknown mode matches
// nothing.
bool Matches(const QString& field, const QString& text, int mode) {
  switch (mode) {
    case NAddrBook::kSearchBegins:
      return field.startsWith(text);
    case NAddrBook::kSearchContains:
      return field.contains(text);
    case NAddrBook::kSearchEnds:
      return field.endsWith(text);
    default:
      return false;
  }
}

// Lowers the fields only, expecting SearchFieldAction to have lowered the text. For the name "Anna
// Smith", "smi" fails with kSearchBegins but matches with kSearchContains.
bool RowMatches(const NABRow& row, const QString& text, int mode) {
  if (Matches(row.Name().toLower(), text, mode)) return true;
  if (!row.iNickName.isEmpty() && Matches(row.iNickName.toLower(), text, mode)) return true;
  return !row.iOrganization.isEmpty() && Matches(row.iOrganization.toLower(), text, mode);
}

// GetProperNamesFrom: the name a row sorts by.
QString SortName(const NABRow& row, int order) {
  QString primary;
  QString secondary;
  if (row.iCompany && !row.iOrganization.isEmpty()) {
    primary = row.iOrganization;
    secondary = order == NAddrBook::kSortFirstName ? row.iFName : row.iLName;
  } else if (order == NAddrBook::kSortFirstName) {
    primary = row.iFName;
    secondary = row.iLName;
  } else {
    primary = row.iLName;
    secondary = row.iFName;
  }
  // A row lacking the wanted part sorts by the other one: with only the last name "Lee" it stands
  // under "Lee" even in first-name order.
  return primary.isEmpty() ? secondary : primary;
}

// Built on first use and then shared, because a sort calls it for a great many comparisons.
const QCollator& Collator() {
  static const QCollator collator = [] {
    QCollator made;
    made.setCaseSensitivity(Qt::CaseInsensitive);
    return made;
  }();
  return collator;
}

}  // namespace

// An empty text ends the search and brings the current group back.
void NAddrBook::SearchFieldAction(const QString& text) {
  beginResetModel();
  search_text_ = text.toLower();
  iFoundItems.clear();
  iSearching = !search_text_.isEmpty();
  if (iSearching) {
    // Each search starts from the full group and not from the previous hits, so deleting a letter
    // can widen the result. The conditional yields a temporary copy, which the reference keeps
    // alive; an unknown group gives an empty one.
    const Rows& base = current_group_.isNull() ? iNodes : iGroups.value(current_group_);
    for (const Row& row : base)
      if (RowMatches(*row, search_text_, iSearchType)) iFoundItems.append(row);
  }
  endResetModel();
}

void NAddrBook::SetSearchType(int mode) {
  iSearchType = mode;
  defaults_.set("ABSearchType2", mode);
  // Hits were chosen under the old mode, so a running search is repeated with its stored text.
  if (iSearching) SearchFieldAction(search_text_);
}

void NAddrBook::HideQuestionBox() {
  iSearching = false;
  search_text_.clear();
  iFoundItems.clear();
}

// Negative means a comes before b. Reversing swaps the two rows up front, so availability and
// empty names turn round as well: descending by availability puts unavailable rows first.
int NAddrBook::NBrowserSortFunction(const NABRow& a, const NABRow& b, bool reverse, int order) {
  const NABRow& first = reverse ? b : a;
  const NABRow& second = reverse ? a : b;
  if (order == kSortAvailable && first.iAvailable != second.iAvailable) return first.iAvailable ? -1 : 1;
  const QString name_a = SortName(first, order);
  const QString name_b = SortName(second, order);
  // Rows with no name at all go ahead of named ones and count as equal among themselves, which
  // keeps the ordering consistent for the sort algorithms.
  if (name_a.isEmpty() || name_b.isEmpty()) return name_a.isEmpty() ? (name_b.isEmpty() ? 0 : -1) : 1;
  return Collator().compare(name_a, name_b);
}

// Unlike CurrentGroup this gives a list that can be changed, and falls back to all contacts when
// the group has no array.
Rows* NAddrBook::ShownList() {
  if (iSearching) return &iFoundItems;
  if (!current_group_.isNull() && iGroups.contains(current_group_)) return &iGroups[current_group_];
  return &iNodes;
}

// ReSort orders the shown list only; other groups take up the new order when ChangeGroup shows
// them.
void NAddrBook::SortBy(int order) {
  iSortByTag = order;
  ReSort();
}

void NAddrBook::SetSortDescending(bool descending) {
  iSortDescending = descending;
  ReSort();
}

// Stable, so equal names keep their places; views keep their selection through the persistent indexes.
void NAddrBook::ReSort() {
  Rows* list = ShownList();
  Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Read after the signal above, since views may create persistent indexes in answer to it.
  const QModelIndexList before = persistentIndexList();
  // Remembers which contact each index stood on. The sort moves the shared pointers, not the rows,
  // so these raw pointers stay valid.
  QList<const NABRow*> held;
  for (const QModelIndex& index : before)
    held.append(index.row() < list->size() ? (*list)[index.row()].get() : nullptr);
  std::stable_sort(list->begin(), list->end(), [this](const Row& a, const Row& b) {
    return NBrowserSortFunction(*a, *b, iSortDescending, iSortByTag) < 0;
  });
  // Maps contacts to their new places: if a selected contact moves from row 0 to row 2, its index
  // is rewritten to row 2.
  QHash<const NABRow*, int> position;
  for (int i = 0; i < list->size(); ++i) position.insert((*list)[i].get(), i);
  QModelIndexList after;
  for (qsizetype i = 0; i < before.size(); ++i)
    after.append(held[i] != nullptr ? index(position.value(held[i]), before[i].column()) : QModelIndex());
  changePersistentIndexList(before, after);
  Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace contacts
