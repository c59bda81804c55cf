// The rows of the codec-order sheet: one {code, name} row per pair of an account's flat codec order, reordered by
// drag and drop inside the sheet's table. A drag carries three formats: the row indexes ("MOVED_ROWS_TYPE", CBOR),
// the rows themselves ("COPIED_ROWS_TYPE", CBOR) and, for one row with a `url`, that URL. Only a drag that left
// this same model is taken back: rows or URLs of another program would become rows without a code.
//
// Main thread only. The model owns its rows; the mime data it hands out is the caller's (the drag's).
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QVariantList>
#include <QVariantMap>

namespace phone {

// How many of the indexes lie in [location, location + length); 0 for an empty range.
int CountOfIndexesInRange(const QList<int>& indexes, int location, int length);

class CodecOrderModel : public QAbstractListModel {
  Q_OBJECT

 public:
  static inline const QString kMovedRowsType = QStringLiteral("MOVED_ROWS_TYPE");
  static inline const QString kCopiedRowsType = QStringLiteral("COPIED_ROWS_TYPE");

  using QAbstractListModel::QAbstractListModel;

  // With clear, every row goes first; then one row per pair of the flat order (code, name, code, name ...).
  void setCodecOrder(const QVariantList& order, bool clear);
  // The rows as a flat order: code, name, code, name ...
  QVariantList codecOrder() const;
  // The first row whose code has this integer value; -1 when none has (0: follow the order).
  int rowOfCode(int code) const;
  const QVariantMap& rowAt(int row) const { return rows_.at(row); }

  // Moves the rows to the target as one block in their order; the new rows of the block.
  QList<int> moveObjectsInArrangedObjectsFromIndexes(QList<int> rows, int target);
  // Inserts copies of the rows at the target; the new rows.
  QList<int> insertRowCopies(const QVariantList& copies, int target);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDragActions() const override;
  Qt::DropActions supportedDropActions() const override;
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  // A move or a copy (the Option key) of this model's own rows, above `row` (0 when negative; on a row: above it).
  // Anything else is refused.
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;
  // The rows the last accepted drop put in place, for the view to select.
  const QList<int>& droppedRows() const { return dropped_; }

 private:
  bool is_own(const QMimeData* data) const;

  QList<QVariantMap> rows_;
  QList<int> dropped_;
};

}  // namespace phone
