// SmsUsersModel: the conversations, ordered by number without regard to case, as the conversation pop-up shows
// them (NNumberToName), each with the new-message picture while it has an unread text.
//
// Main thread only.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QSet>

#include "contacts/SMS/sms_store.h"

namespace contacts {

// The pop-up's text of a conversation: its name alone on the name-only domain (the number when it has none), else
// "name (number)" with a name, else the number.
QString NNumberToName(const SmsUser& user, const QString& name_only_domain);

class SmsUsersModel : public QAbstractListModel {
  Q_OBJECT

 public:
  static constexpr int kUnreadRole = Qt::UserRole + 1;

  explicit SmsUsersModel(QString name_only_domain, QObject* parent = nullptr);

  void Reset(QList<SmsUser> users);
  // Its row.
  int Insert(const SmsUser& user);
  void Remove(int row);
  void SetServer(int row, const QString& server);
  void SetUnread(int row, bool unread);
  bool Unread(int row) const { return unread_.contains(users_.at(row).id); }
  const SmsUser& user(int row) const { return users_.at(row); }
  // The row of a conversation id; -1 when none.
  int RowOf(qint64 id) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  QString name_only_domain_;
  QList<SmsUser> users_;
  QSet<qint64> unread_;
};

}  // namespace contacts
