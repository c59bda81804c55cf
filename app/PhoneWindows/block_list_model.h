// One block list of the preferences window as an item model: the window's copy of the entries of `block1` or
// `block2` ({user}), one row per entry, shown and edited by its user. Rows removed since the list was last stored
// are kept, so that Cancel can put them back where they were.
//
// Main thread only. The model owns its copy of the entries.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QVariantList>
#include <utility>

namespace phone {

class BlockListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  using QAbstractListModel::QAbstractListModel;

  // Replaces the entries and forgets the removed rows.
  void setEntries(const QVariantList& entries);
  const QVariantList& entries() const { return entries_; }
  // Appends an entry without a user.
  void addEmptyEntry();
  // Drops the rows (in any order), keeping them for restoreRemoved.
  void removeEntries(QList<int> rows);
  // Puts the rows removed since the last setEntries or forgetRemoved back where they were.
  void restoreRemoved();
  void forgetRemoved() { removed_.clear(); }
  // Drops the entries without a user.
  void removeEmptyEntries();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  QVariantList entries_;
  // Each removed row with its entry, in removal order.
  QList<std::pair<qsizetype, QVariant>> removed_;
};

}  // namespace phone
