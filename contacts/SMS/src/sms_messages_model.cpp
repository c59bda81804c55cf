// The shown conversation's rows, paged from the store by (date, id).
#include "contacts/SMS/sms_messages_model.h"

#include <algorithm>

namespace contacts {

namespace {

// Holds one conversation as a list running from oldest to newest, of which only the latest part is
// in memory. ShowConversation empties it and loads the newest page, fetchMore puts older pages in
// front, and Append adds at the end. more_ tells whether the store may have older rows and is what
// canFetchMore answers. Type changes are told to the views through one shared list of roles, while
// progress lives only in these rows and is not stored.
NSMSMessage from_row(const SmsRow& row) { return NSMSMessage{row.id, row.msg, row.type, row.date, std::nullopt}; }

// The roles that follow from the type, in the order the cells were told of them.
const QList<int>& type_roles() {
  static const QList<int> roles = {SmsMessagesModel::kTypeRole,         SmsMessagesModel::kHideBtn1Role,
                                   SmsMessagesModel::kHideBtn2Role,     SmsMessagesModel::kTransNameRole,
                                   SmsMessagesModel::kFileNameRole,     SmsMessagesModel::kFileTagRole,
                                   SmsMessagesModel::kHideProgressRole, SmsMessagesModel::kImageBtn1Role,
                                   SmsMessagesModel::kImageBtn2Role,    SmsMessagesModel::kNameColorRole,
                                   SmsMessagesModel::kWaitingRole,      SmsMessagesModel::kGoodNameRole,
                                   SmsMessagesModel::kTransferRole,     Qt::BackgroundRole};
  return roles;
}

}  // namespace

SmsMessagesModel::SmsMessagesModel(SmsStore& store, QObject* parent) : QAbstractListModel(parent), store_(store) {}

void SmsMessagesModel::ShowConversation(qint64 user, const QString& partner) {
  // Rows out and in rather than a reset: views asked for more while a reset is told would read stale rows.
  if (!rows_.isEmpty()) {
    beginRemoveRows({}, 0, static_cast<int>(rows_.size()) - 1);
    rows_.clear();
    endRemoveRows();
  }
  user_ = user;
  partner_ = partner;
  // Set before fetchMore, which does nothing without it; a negative user means no conversation and
  // leaves the list empty.
  more_ = user >= 0;
  fetchMore({});
}

void SmsMessagesModel::Append(const SmsRow& row) {
  // Rows of other conversations are left out here; they are read from the store when their
  // conversation is shown.
  if (row.user != user_) return;
  beginInsertRows({}, static_cast<int>(rows_.size()), static_cast<int>(rows_.size()));
  rows_.append(from_row(row));
  endInsertRows();
}

bool SmsMessagesModel::setType(int row, int type) {
  // The store is changed first, so when it refuses, the shown row keeps its old type and no view
  // is told.
  if (row < 0 || row >= rows_.size() || !store_.set_type(rows_[row].id, type)) return false;
  rows_[row].type = type;
  emit_retyped(row);
  return true;
}

// For types that the store has already changed, so nothing is written here. Ids that are not in
// the loaded rows are passed over.
void SmsMessagesModel::RowsRetyped(const QList<qint64>& ids, int type) {
  for (int row = 0; row < rows_.size(); ++row) {
    if (!ids.contains(rows_[row].id)) continue;
    rows_[row].type = type;
    emit_retyped(row);
  }
}

void SmsMessagesModel::emit_retyped(int row) {
  const QModelIndex changed = index(row);
  emit dataChanged(changed, changed, type_roles());
}

int SmsMessagesModel::rowCount(const QModelIndex& parent) const {
  // A list has no children; only the invisible root has rows.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant SmsMessagesModel::data(const QModelIndex& index, int role) const {
  // An index that is invalid, out of range or from another model gets an empty value.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const NSMSMessage& m = rows_.at(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case kMsgRole:
      return m.msg;
    case kTypeRole:
      return m.type;
    case kDateRole:
      return m.date;
    case kGoodNameRole:
      return m.goodName(partner_);
    case kNameColorRole:
      return m.nameColor();
    case kWaitingRole:
      return m.waiting();
    case kTransferRole:
      return m.Transfer();
    case kTransNameRole:
      return m.transName(partner_);
    case kImageBtn1Role:
      return m.imageBtn1();
    case kImageBtn2Role:
      return m.imageBtn2();
    case kFileNameRole:
      return m.fileName();
    case kFileTagRole:
      return m.fileTag();
    case kHideProgressRole:
      return m.hideProgress();
    case kHideBtn1Role:
      return m.hideBtn1();
    case kHideBtn2Role:
      return m.hideBtn2();
    case kIdRole:
      return m.id;
    case Qt::BackgroundRole:
      return m.background();
    case kProgressRole:
      // An invalid value, not 0, stands for no progress, and the cell then draws no bar.
      return m.progress.has_value() ? QVariant(*m.progress) : QVariant();
    default:
      return {};
  }
}

bool SmsMessagesModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Progress is the only thing that can be set this way; types go through setType.
  if (role != kProgressRole || !checkIndex(index, CheckIndexOption::IndexIsValid)) return false;
  std::optional<int>& progress = rows_[index.row()].progress;
  // Values are held within 0 to 100, so 130 becomes 100; an invalid value clears the progress.
  progress = value.isValid() ? std::optional<int>(std::clamp(value.toInt(), 0, 100)) : std::nullopt;
  emit dataChanged(index, index, {kProgressRole});
  return true;
}

Qt::ItemFlags SmsMessagesModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

QHash<int, QByteArray> SmsMessagesModel::roleNames() const {
  return {{kMsgRole, "msg"},
          {kTypeRole, "type"},
          {kDateRole, "date"},
          {kGoodNameRole, "goodName"},
          {kNameColorRole, "nameColor"},
          {kWaitingRole, "waiting"},
          {kTransferRole, "Transfer"},
          {kTransNameRole, "transName"},
          {kImageBtn1Role, "imageBtn1"},
          {kImageBtn2Role, "imageBtn2"},
          {kFileNameRole, "fileName"},
          {kFileTagRole, "fileTag"},
          {kHideProgressRole, "hideProgress"},
          {kHideBtn1Role, "hideBtn1"},
          {kHideBtn2Role, "hideBtn2"},
          {kProgressRole, "progress"},
          {kIdRole, "id"}};
}

bool SmsMessagesModel::canFetchMore(const QModelIndex& parent) const { return !parent.isValid() && more_; }

QList<NSMSMessage> SmsMessagesModel::older_page() {
  std::optional<SmsKey> before;
  // The oldest loaded row is the key to read before. The id goes with the date to tell apart rows
  // of the same date; an empty list has no key and gets the newest page.
  if (!rows_.isEmpty()) before = SmsKey{rows_.first().date, rows_.first().id};
  const QList<SmsRow> page = store_.page(user_, before, kPageSize);
  // A full page means there may be more. When the rows fill exactly two pages, a third read comes
  // back empty and ends the paging.
  more_ = page.size() == kPageSize;
  QList<NSMSMessage> older;
  older.reserve(page.size());
  // The store gives the newest row first, while the list wants the oldest first, so the page is
  // turned round.
  for (auto row = page.crbegin(); row != page.crend(); ++row) older.append(from_row(*row));
  return older;
}

void SmsMessagesModel::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  // Read before beginInsertRows, which must be told the exact count. more_ is already updated
  // here, so returning on an empty page also stops further fetching.
  QList<NSMSMessage> older = older_page();
  if (older.isEmpty()) return;
  beginInsertRows({}, 0, static_cast<int>(older.size()) - 1);
  // The old rows go behind the older page, so each of them moves down by the size of that page.
  older.append(rows_);
  rows_ = std::move(older);
  endInsertRows();
}

}  // namespace contacts
