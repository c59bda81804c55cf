// The entries of one block list of the preferences window.
#include "app/PhoneWindows/block_list_model.h"

#include <algorithm>
#include <functional>

namespace phone {

namespace {

// Keeps the entries of a block list as maps with a user text and lets a list view edit them in
// place. Entries taken out by removeEntries go to removed_ with the row they had at that moment,
// which lets restoreRemoved put them back; setEntries starts with nothing to restore.
const QString kUser = QStringLiteral("user");

QString user_of(const QVariant& entry) { return entry.toMap().value(kUser).toString(); }

}  // namespace

void BlockListModel::setEntries(const QVariantList& entries) {
  beginResetModel();
  entries_ = entries;
  removed_.clear();
  endResetModel();
}

void BlockListModel::addEmptyEntry() {
  const int row = int(entries_.size());
  beginInsertRows(QModelIndex(), row, row);
  entries_.append(QVariantMap());
  endInsertRows();
}

void BlockListModel::removeEntries(QList<int> rows) {
  // Highest row first, so that a removal does not shift the rows still to come. Each row may be
  // given only once.
  std::sort(rows.begin(), rows.end(), std::greater<>());
  for (int row : rows) {
    if (row < 0 || row >= entries_.size()) continue;
    beginRemoveRows(QModelIndex(), row, row);
    removed_.append({row, entries_.takeAt(row)});
    endRemoveRows();
  }
}

void BlockListModel::restoreRemoved() {
  beginResetModel();
  // Last removed first, so that each row goes back where it was.
  for (auto entry = removed_.crbegin(); entry != removed_.crend(); ++entry) {
    // From A, B, C, removing rows 0 and 2 notes C at 2, then A at 0; going back, A is inserted at
    // 0 and C at 2. The limit is needed because removeEmptyEntries shortens the list without
    // noting anything.
    entries_.insert(std::min(entry->first, entries_.size()), entry->second);
  }
  removed_.clear();
  endResetModel();
}

void BlockListModel::removeEmptyEntries() {
  for (int row = int(entries_.size()) - 1; row >= 0; --row) {
    if (!user_of(entries_.at(row)).isEmpty()) continue;
    beginRemoveRows(QModelIndex(), row, row);
    entries_.removeAt(row);
    endRemoveRows();
  }
}

int BlockListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(entries_.size()); }

QVariant BlockListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= entries_.size()) return {};
  if (role == Qt::DisplayRole || role == Qt::EditRole) return user_of(entries_.at(index.row()));
  return {};
}

bool BlockListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.row() >= entries_.size() || role != Qt::EditRole) return false;
  // The whole map is replaced. Blank text is trimmed to an empty user, which removeEmptyEntries
  // later drops.
  entries_[index.row()] = QVariantMap{{kUser, value.toString().trimmed()}};
  Q_EMIT dataChanged(index, index);
  return true;
}

Qt::ItemFlags BlockListModel::flags(const QModelIndex& index) const {
  return index.isValid() ? QAbstractListModel::flags(index) | Qt::ItemIsEditable : Qt::NoItemFlags;
}

}  // namespace phone
