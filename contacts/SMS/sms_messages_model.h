// SmsMessagesModel: the rows of the shown conversation, oldest first, one role per derived property of
// NSMSMessage. Rows are read from the store in pages from the newest (fetchMore adds older ones at the top), never
// all at once; `progress` lives only here.
//
// Main thread only. The store is the caller's and must outlive the model.
#pragma once

#include <QAbstractListModel>
#include <QList>

#include "contacts/SMS/sms_message.h"
#include "contacts/SMS/sms_store.h"

namespace contacts {

class SmsMessagesModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role : int {
    kMsgRole = Qt::UserRole + 1,
    kTypeRole,
    kDateRole,
    kGoodNameRole,
    kNameColorRole,
    kWaitingRole,
    kTransferRole,
    kTransNameRole,
    kImageBtn1Role,
    kImageBtn2Role,
    kFileNameRole,
    kFileTagRole,
    kHideProgressRole,
    kHideBtn1Role,
    kHideBtn2Role,
    kProgressRole,
    kIdRole,
  };
  static constexpr int kPageSize = 100;

  explicit SmsMessagesModel(SmsStore& store, QObject* parent = nullptr);

  // Shows the conversation (-1: none) from its newest page; `partner` names it in the rows.
  void ShowConversation(qint64 user, const QString& partner);
  qint64 conversation() const { return user_; }
  // A row just stored for the shown conversation.
  void Append(const SmsRow& row);
  // Stores the row's type and tells the views.
  bool setType(int row, int type);
  // Rows the store already retyped.
  void RowsRetyped(const QList<qint64>& ids, int type);
  const NSMSMessage& message(int row) const { return rows_.at(row); }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // Only kProgressRole is written (0-100, or an invalid value for none).
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QHash<int, QByteArray> roleNames() const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

 private:
  void emit_retyped(int row);
  // The page before the first row, oldest first.
  QList<NSMSMessage> older_page();

  SmsStore& store_;
  qint64 user_ = -1;
  QString partner_;
  QList<NSMSMessage> rows_;
  bool more_ = false;  // the last page read was full
};

}  // namespace contacts
