// The recordings table's rows and their texts.
#include "app/RecPlayer/nrecords_model.h"

#include "app/RecPlayer/value_transformers.h"

namespace recplayer {

// Holds the listed records and serves each cell in two forms: text for display, made by the value
// transformers, and the raw value for sorting. New records arrive only as a whole, inside a model
// reset, so views drop their old indexes.
void NRecordsModel::setRecords(std::vector<NRecord> records) {
  beginResetModel();
  records_ = std::move(records);
  endResetModel();
}

int NRecordsModel::rowCount(const QModelIndex& parent) const {
  // A table has no rows below a cell, so a valid parent gives 0.
  return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

int NRecordsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant NRecordsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || (role != Qt::DisplayRole && role != kSortRole)) {
    return {};
  }
  const NRecord& row = record(index.row());
  // Sorting needs the raw values: as texts "10 KB" comes before "9 B", while 10240 and 9 compare
  // correctly.
  const bool shown = role == Qt::DisplayRole;
  switch (index.column()) {
    case kFileName:
      return row.filename;
    case kFileSize:
      return shown ? QVariant(NSizeTransformer::transformedValue(row.filesize)) : QVariant(row.filesize);
    case kCreationDate:
      return shown ? QVariant(NDateTransformer::transformedValue(row.creationdate)) : QVariant(row.creationdate);
    default:
      return {};
  }
}

QVariant NRecordsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
    return {};
  }
  switch (section) {
    case kFileName:
      return tr("Name");
    case kFileSize:
      return tr("Size");
    case kCreationDate:
      return tr("Date");
    default:
      return {};
  }
}

}  // namespace recplayer
