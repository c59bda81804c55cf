// One call-history list as an item model for the window's table: row = list position (newest first), one role per
// stored key of the row and one for whether the user has seen it. The Name role holds peer text (a caller's display
// name): shown as plain text only. Owned by the history controller, which changes the list only through it; main
// thread only.
#pragma once

#include <QAbstractListModel>
#include <QList>

#include "phone/ncrow.h"

namespace phone {

class CallsModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    NameRole = Qt::UserRole,
    NumberRole,
    DateRole,
    DurationRole,
    HardNumRole,
    ServerRole,
    ABidRole,
    AccountNameRole,
    DisplayedRole,
  };
  static QList<int> PeerTextRoles() { return {NameRole}; }

  explicit CallsModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

  const QList<RowPtr>& rows() const { return rows_; }
  void insert_top(RowPtr row);
  void remove_from(qsizetype first, qsizetype count);
  void reset(QList<RowPtr> rows);
  // The row's fields changed.
  void changed(const RowPtr& row);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  QList<RowPtr> rows_;
};

}  // namespace phone
