// LinesModel: the lines' item model; a key change of a line becomes a data change of its row and role.
#include "phone/lines_model.h"

#include "phone/nline.h"

namespace phone {

// Presents the lines as a flat list in which row n is the nth line given to the constructor and
// each key has a role of its own. A key's role is Qt::UserRole plus its place in NLine::Keys(), so
// data() gets the key back by subtraction. The constructor's connections turn keyChanged and
// stateChanged into dataChanged for one row and one role.
int LinesModel::RoleOfKey(const QString& key) {
  const qsizetype index = NLine::Keys().indexOf(key);
  return index < 0 ? -1 : Qt::UserRole + static_cast<int>(index);
}

QList<int> LinesModel::PeerTextRoles() {
  QList<int> roles;
  for (const QString& key : NLine::PeerTextKeys()) roles.append(RoleOfKey(key));
  return roles;
}

LinesModel::LinesModel(QList<NLine*> lines, QObject* parent) : QAbstractListModel(parent), lines_(std::move(lines)) {
  for (int row = 0; row < lines_.size(); ++row) {
    // The row is captured when connecting, so lines_ must keep its order while the model lives.
    connect(lines_[row], &NLine::keyChanged, this, [this, row](const QString& key) {
      const QModelIndex changed = index(row);
      emit dataChanged(changed, changed, {RoleOfKey(key)});
    });
    connect(lines_[row], &NLine::stateChanged, this, [this, row] {
      const QModelIndex changed = index(row);
      emit dataChanged(changed, changed, {kStateRole});
    });
  }
}

int LinesModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QVariant LinesModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const NLine& line = *lines_[index.row()];
  if (role == kStateRole) return line.State();
  if (role == Qt::DisplayRole) return line.description();
  const int key = role - Qt::UserRole;
  // A role below Qt::UserRole gives a negative key and gets an invalid QVariant.
  if (key < 0 || key >= NLine::Keys().size()) return {};
  return line.valueForKey(NLine::Keys()[key]);
}

QHash<int, QByteArray> LinesModel::roleNames() const {
  QHash<int, QByteArray> names = QAbstractListModel::roleNames();
  for (const QString& key : NLine::Keys()) names.insert(RoleOfKey(key), key.toUtf8());
  names.insert(kStateRole, "state");
  return names;
}

}  // namespace phone
