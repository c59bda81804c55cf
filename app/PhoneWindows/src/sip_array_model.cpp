// The account rows of the preferences window.
#include "app/PhoneWindows/sip_array_model.h"

namespace phone {

// Keeps the accounts as an ordered list of key-value maps and tells the views about each change.
// Loading through setAccounts is a plain reset, while the methods that change single rows also
// emit edited() once the rows are in their new state. accounts() hands the rows back in the same
// shape.
void SipArrayModel::setAccounts(const QVariantList& accounts) {
  beginResetModel();
  rows_.clear();
  for (const QVariant& account : accounts) rows_.append(account.toMap());
  endResetModel();
}

QVariantList SipArrayModel::accounts() const {
  QVariantList accounts;
  for (const QVariantMap& row : rows_) accounts.append(row);
  return accounts;
}

void SipArrayModel::setAccountValue(int row, const QString& key, const QVariant& value) {
  // An equal value stops here, so writing back what is already there does not count as an edit.
  if (row < 0 || row >= rows_.size() || rows_.at(row).value(key) == value) return;
  rows_[row].insert(key, value);
  Q_EMIT dataChanged(index(row), index(row));
  Q_EMIT edited();
}

int SipArrayModel::addAccount(const QVariantMap& account) {
  const int row = int(rows_.size());
  beginInsertRows(QModelIndex(), row, row);
  rows_.append(account);
  endInsertRows();
  Q_EMIT edited();
  return row;
}

void SipArrayModel::removeAccount(int row) {
  if (row < 0 || row >= rows_.size()) return;
  beginRemoveRows(QModelIndex(), row, row);
  rows_.removeAt(row);
  endRemoveRows();
  Q_EMIT edited();
}

bool SipArrayModel::removeEmptyAccounts() {
  bool removed = false;
  // Runs from the end because a removal shifts the rows after it: with rows 1 and 2 empty, 2 goes
  // first and 1 keeps its number.
  for (int row = int(rows_.size()) - 1; row >= 0; --row) {
    if (!rows_.at(row).value(QStringLiteral("address")).toString().isEmpty()) continue;
    beginRemoveRows(QModelIndex(), row, row);
    rows_.removeAt(row);
    endRemoveRows();
    removed = true;
  }
  // One signal covers the whole sweep, after the last removal.
  if (removed) Q_EMIT edited();
  return removed;
}

int SipArrayModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant SipArrayModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size()) return {};
  const QVariantMap& row = rows_.at(index.row());
  if (role == Qt::DisplayRole || role == Qt::EditRole) {
    const QString alias = row.value(QStringLiteral("alias")).toString();
    // An account without an alias is listed by its address.
    return alias.isEmpty() ? row.value(QStringLiteral("address")).toString() : alias;
  }
  return {};
}

}  // namespace phone
