// The conversations as the pop-up lists them.
#include "contacts/SMS/sms_users_model.h"

#include <algorithm>

#include "app/Widgets/named_image.h"

namespace contacts {

namespace {

// Offers the conversations as a list model, kept sorted by number without regard to case. Reset
// sorts the whole list, and Insert relies on that order to find its place. Unread marks are held
// by user id, not by row, so they survive rows moving.
bool by_number(const SmsUser& a, const SmsUser& b) {
  return QString::compare(a.number, b.number, Qt::CaseInsensitive) < 0;
}

}  // namespace

// For the given domain the name stands alone; elsewhere Ann with number 100 shows as "Ann (100)".
// Without a name the number is shown.
QString NNumberToName(const SmsUser& user, const QString& name_only_domain) {
  if (!name_only_domain.isEmpty() && user.server == name_only_domain)
    return user.name.isEmpty() ? user.number : user.name;
  if (!user.name.isEmpty()) return QStringLiteral("%1 (%2)").arg(user.name, user.number);
  return user.number;
}

SmsUsersModel::SmsUsersModel(QString name_only_domain, QObject* parent)
    : QAbstractListModel(parent), name_only_domain_(std::move(name_only_domain)) {}

// Clears the unread marks too; they have to be set again.
void SmsUsersModel::Reset(QList<SmsUser> users) {
  beginResetModel();
  users_ = std::move(users);
  std::stable_sort(users_.begin(), users_.end(), by_number);
  unread_.clear();
  endResetModel();
}

int SmsUsersModel::Insert(const SmsUser& user) {
  // A number equal to an existing one goes after it.
  const auto at = std::upper_bound(users_.begin(), users_.end(), user, by_number);
  const int row = static_cast<int>(at - users_.begin());
  beginInsertRows({}, row, row);
  users_.insert(row, user);
  endInsertRows();
  return row;
}

void SmsUsersModel::Remove(int row) {
  beginRemoveRows({}, row, row);
  // Needs the row's id, so it comes before removeAt.
  unread_.remove(users_.at(row).id);
  users_.removeAt(row);
  endRemoveRows();
}

void SmsUsersModel::SetServer(int row, const QString& server) {
  users_[row].server = server;
  emit dataChanged(index(row), index(row), {Qt::DisplayRole});
}

void SmsUsersModel::SetUnread(int row, bool unread) {
  const qint64 id = users_.at(row).id;
  // An unchanged mark sends no signal.
  if (unread == unread_.contains(id)) return;
  if (unread)
    unread_.insert(id);
  else
    unread_.remove(id);
  emit dataChanged(index(row), index(row), {Qt::DecorationRole, kUnreadRole});
}

// Returns -1 for an unknown id; the changing methods expect a valid row.
int SmsUsersModel::RowOf(qint64 id) const {
  for (int row = 0; row < users_.size(); ++row)
    if (users_.at(row).id == id) return row;
  return -1;
}

int SmsUsersModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(users_.size());
}

QVariant SmsUsersModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const SmsUser& user = users_.at(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return NNumberToName(user, name_only_domain_);
    case Qt::DecorationRole:
      return unread_.contains(user.id) ? QVariant(app::NamedImage(QStringLiteral("sms_yellow"))) : QVariant();
    case kUnreadRole:
      return unread_.contains(user.id);
    default:
      return {};
  }
}

}  // namespace contacts
