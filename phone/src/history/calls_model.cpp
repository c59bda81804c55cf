// CallsModel: a history list's item model.
#include "phone/calls_model.h"

namespace phone {

// Holds one history list as shared rows and announces its changes to the attached views.
// Insertions, removals and resets happen between the matching begin and end calls, which Qt needs
// to keep the views' row counts in step. New rows enter at index 0, so the list runs from the
// newest call down. Fields of a row can change outside the model, and the views learn of that only
// through changed().
void CallsModel::insert_top(RowPtr row) {
  beginInsertRows(QModelIndex(), 0, 0);
  rows_.prepend(std::move(row));
  endInsertRows();
}

void CallsModel::remove_from(qsizetype first, qsizetype count) {
  // An empty or out-of-bounds range must stop here, because beginRemoveRows takes an inclusive
  // last row: first 5 and count 2 announce rows 5 to 6.
  if (count <= 0 || first < 0 || first + count > rows_.size()) return;
  beginRemoveRows(QModelIndex(), static_cast<int>(first), static_cast<int>(first + count - 1));
  rows_.remove(first, count);
  endRemoveRows();
}

void CallsModel::reset(QList<RowPtr> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

// Finds the row by pointer, not by content. A row that is not in this list is ignored, so NCalls
// can offer it to several models.
void CallsModel::changed(const RowPtr& row) {
  const qsizetype position = rows_.indexOf(row);
  if (position < 0) return;
  const QModelIndex at = index(static_cast<int>(position));
  emit dataChanged(at, at);
}

int CallsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant CallsModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const NCRow& row = *rows_[index.row()];
  switch (role) {
    case Qt::DisplayRole:
      return row.iName.isEmpty() ? row.iHardNumber : row.iName;
    case NameRole:
      return row.iName;
    case NumberRole:
      return row.ShownNumber();
    case DateRole:
      return row.iDuration.isEmpty() ? row.iDate : QStringLiteral("%1 (%2)").arg(row.iDate, row.iDuration);
    case DurationRole:
      return row.iDuration;
    case HardNumRole:
      return row.iHardNumber;
    case ServerRole:
    case Qt::ToolTipRole:
      return row.iServer;
    case ABidRole:
      return row.iABid;
    case AccountNameRole:
      return row.iAccountName;
    case DisplayedRole:
      return row.iDisplayed;
    default:
      return {};
  }
}

QHash<int, QByteArray> CallsModel::roleNames() const {
  return {{NameRole, "Name"},         {NumberRole, "Number"},           {DateRole, "Date"},
          {DurationRole, "Duration"}, {HardNumRole, "HardNum"},         {ServerRole, "Server"},
          {ABidRole, "ABid"},         {AccountNameRole, "AccountName"}, {DisplayedRole, "displayed"}};
}

}  // namespace phone
