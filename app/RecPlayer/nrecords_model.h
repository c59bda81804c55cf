// The rows of the recordings table (the browser's array controller): columns "filename", "filesize" and
// "creationdate", shown through the value transformers, sorted by their raw values under kSortRole. Main thread only.
#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "app/RecPlayer/records_listing.h"

namespace recplayer {

class NRecordsModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kFileName, kFileSize, kCreationDate, kColumnCount };
  // The number of bytes and the date themselves, for sorting.
  static constexpr int kSortRole = Qt::UserRole;

  using QAbstractTableModel::QAbstractTableModel;

  // Replaces all rows (a model reset).
  void setRecords(std::vector<NRecord> records);
  const NRecord& record(int row) const { return records_.at(static_cast<size_t>(row)); }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<NRecord> records_;
};

}  // namespace recplayer
