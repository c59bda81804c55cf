// The codec-order rows and their drag formats.
#include "app/PhoneWindows/codec_order_model.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QMimeData>
#include <QUrl>
#include <algorithm>

namespace phone {

namespace {

// The drag of one model: the data knows where it came from, which plain mime data from outside cannot fake.
class CodecRowsMime : public QMimeData {
 public:
  explicit CodecRowsMime(const CodecOrderModel* source) : source_(source) {}
  const CodecOrderModel* source() const { return source_; }

 private:
  // Only compared with a model's address in is_own, never followed.
  const CodecOrderModel* source_;
};

// A value that is not an integer becomes -1, which the move later discards as out of range. Bytes
// that are not a CBOR array give an empty list.
QList<int> read_indexes(const QByteArray& bytes) {
  QList<int> indexes;
  const QCborArray values = QCborValue::fromCbor(bytes).toArray();
  for (const auto& value : values) indexes.append(int(value.toInteger(-1)));
  return indexes;
}

QVariantList read_rows(const QByteArray& bytes) { return QCborValue::fromCbor(bytes).toArray().toVariantList(); }

}  // namespace

// Counts indexes from location up to, but not including, location + length: for 1, 3, 5 with
// location 0 and length 4 the result is 2. Subtracting in the test avoids an overflow of that sum.
int CountOfIndexesInRange(const QList<int>& indexes, int location, int length) {
  if (length <= 0) return 0;
  return int(std::count_if(indexes.begin(), indexes.end(),
                           [&](int index) { return index >= location && index - location < length; }));
}

// Turns a flat list of codes and names into one row per pair, the reverse of codecOrder. Without
// clear the pairs are appended to the rows already there; a last code without a name is ignored.
void CodecOrderModel::setCodecOrder(const QVariantList& order, bool clear) {
  beginResetModel();
  if (clear) rows_.clear();
  for (qsizetype i = 0; i + 1 < order.size(); i += 2) {
    rows_.append(QVariantMap{{QStringLiteral("code"), order.at(i)}, {QStringLiteral("name"), order.at(i + 1)}});
  }
  endResetModel();
}

QVariantList CodecOrderModel::codecOrder() const {
  QVariantList order;
  for (const QVariantMap& row : rows_) order << row.value(QStringLiteral("code")) << row.value(QStringLiteral("name"));
  return order;
}

int CodecOrderModel::rowOfCode(int code) const {
  for (int row = 0; row < rows_.size(); ++row) {
    bool number = false;
    // Text that is no number converts to 0, so without the flag it would be found as code 0.
    if (rows_.at(row).value(QStringLiteral("code")).toInt(&number) == code && number) return row;
  }
  return -1;
}

// Moves the rows as one block, in their present order, and returns where they now stand. target
// counts positions before the move. With A, B, C, D, moving rows 0 and 1 to 3 gives start 3 - 2 =
// 1, the order C, A, B, D and the result 1, 2.
QList<int> CodecOrderModel::moveObjectsInArrangedObjectsFromIndexes(QList<int> rows, int target) {
  std::sort(rows.begin(), rows.end());
  // A row listed twice would make takeAt remove a neighbour as well; unique needs the sorting
  // above.
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  rows.erase(std::remove_if(rows.begin(), rows.end(), [&](int row) { return row < 0 || row >= rows_.size(); }),
             rows.end());
  target = std::clamp(target, 0, int(rows_.size()));
  const int start = target - CountOfIndexesInRange(rows, 0, target);
  beginResetModel();
  QList<QVariantMap> block;
  // Taken from the bottom up so that the remaining row numbers stay valid; prepend restores the
  // order.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) block.prepend(rows_.takeAt(*it));
  for (int i = 0; i < block.size(); ++i) rows_.insert(start + i, block.at(i));
  endResetModel();
  QList<int> placed;
  for (int i = 0; i < block.size(); ++i) placed.append(start + i);
  return placed;
}

QList<int> CodecOrderModel::insertRowCopies(const QVariantList& copies, int target) {
  target = std::clamp(target, 0, int(rows_.size()));
  QList<int> placed;
  // An empty insertion would give beginInsertRows a last row before its first.
  if (copies.isEmpty()) return placed;
  beginInsertRows(QModelIndex(), target, target + int(copies.size()) - 1);
  for (int i = 0; i < copies.size(); ++i) {
    rows_.insert(target + i, copies.at(i).toMap());
    placed.append(target + i);
  }
  endInsertRows();
  return placed;
}

int CodecOrderModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant CodecOrderModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size()) return {};
  if (role == Qt::DisplayRole) return rows_.at(index.row()).value(QStringLiteral("name")).toString();
  return {};
}

Qt::ItemFlags CodecOrderModel::flags(const QModelIndex& index) const {
  // The invalid index stands for the area outside the rows, so drops are accepted there too.
  Qt::ItemFlags flags = QAbstractListModel::flags(index) | Qt::ItemIsDropEnabled;
  if (index.isValid()) flags |= Qt::ItemIsDragEnabled;
  return flags;
}

QStringList CodecOrderModel::mimeTypes() const {
  return {kMovedRowsType, kCopiedRowsType, QStringLiteral("text/uri-list")};
}

// Packs the dragged rows twice: as row numbers for a move and as full maps for a copy.
// dropMimeData reads the one that fits the action.
QMimeData* CodecOrderModel::mimeData(const QModelIndexList& indexes) const {
  QList<int> rows;
  for (const QModelIndex& index : indexes) {
    if (index.isValid() && !rows.contains(index.row())) rows.append(index.row());
  }
  std::sort(rows.begin(), rows.end());
  QCborArray moved;
  QCborArray copied;
  for (int row : rows) {
    moved.append(row);
    copied.append(QCborMap::fromVariantMap(rows_.at(row)));
  }
  auto* data = new CodecRowsMime(this);  // the drag's
  data->setData(kMovedRowsType, QCborValue(moved).toCbor());
  data->setData(kCopiedRowsType, QCborValue(copied).toCbor());
  // A link is offered only for a single row with a valid, non-empty url.
  if (rows.size() == 1) {
    const QUrl url(rows_.at(rows.front()).value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    if (url.isValid() && !url.isEmpty()) data->setUrls({url});
  }
  return data;
}

Qt::DropActions CodecOrderModel::supportedDragActions() const { return Qt::CopyAction | Qt::MoveAction; }

Qt::DropActions CodecOrderModel::supportedDropActions() const { return Qt::CopyAction | Qt::MoveAction; }

// A drag from another list has a different source, and one from another program is not a
// CodecRowsMime, so both are refused.
bool CodecOrderModel::is_own(const QMimeData* data) const {
  const auto* own = dynamic_cast<const CodecRowsMime*>(data);
  return own != nullptr && own->source() == this;
}

bool CodecOrderModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                                      const QModelIndex&) const {
  return is_own(data) && (action == Qt::MoveAction || action == Qt::CopyAction);
}

bool CodecOrderModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                   const QModelIndex& parent) {
  if (!canDropMimeData(data, action, row, 0, parent)) return false;
  // A drop on a row goes in before that row, and a drop between rows uses the given position.
  // Outside the rows Qt passes -1, which becomes 0, the top of the list.
  const int target = parent.isValid() ? parent.row() : std::max(row, 0);
  if (action == Qt::MoveAction) {
    dropped_ = moveObjectsInArrangedObjectsFromIndexes(read_indexes(data->data(kMovedRowsType)), target);
  } else {
    dropped_ = insertRowCopies(read_rows(data->data(kCopiedRowsType)), target);
  }
  return true;
}

}  // namespace phone
