// The account list of the preferences window: an item model over the account dictionaries of `sipArray`, one row
// per account, shown by its alias. Edits of a row go back through the window's pending edits.
//
// Main thread only. The model owns its copies of the dictionaries.
#pragma once

#include <QAbstractListModel>
#include <QVariantList>
#include <QVariantMap>

namespace phone {

class SipArrayModel : public QAbstractListModel {
  Q_OBJECT

 public:
  using QAbstractListModel::QAbstractListModel;

  void setAccounts(const QVariantList& accounts);
  QVariantList accounts() const;
  const QVariantMap& account(int row) const { return rows_.at(row); }
  // Sets one value of a row; emits dataChanged and edited when it differs.
  void setAccountValue(int row, const QString& key, const QVariant& value);
  // Appends the account; its row.
  int addAccount(const QVariantMap& account);
  // Drops the row; emits edited.
  void removeAccount(int row);
  // Drops the rows without `address`, from the end; whether any went.
  bool removeEmptyAccounts();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 Q_SIGNALS:
  void edited();

 private:
  QList<QVariantMap> rows_;
};

}  // namespace phone
