// The item model of the six lines for the window: row = slot number, one role per key of the line (in the order of
// NLine::Keys, from Qt::UserRole), and the state. Texts of the roles that PeerTextRoles names come from peers and
// are shown as plain text only. Made by the lines controller over its lines; main thread only.
#pragma once

#include <QAbstractListModel>
#include <QList>

namespace phone {

class NLine;

class LinesModel : public QAbstractListModel {
  Q_OBJECT

 public:
  static constexpr int kStateRole = Qt::UserRole + 100;
  // The role of a key; -1 for an unknown key.
  static int RoleOfKey(const QString& key);
  // The roles of NLine::PeerTextKeys.
  static QList<int> PeerTextRoles();

  // The lines stay the caller's and must outlive the model.
  explicit LinesModel(QList<NLine*> lines, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  QList<NLine*> lines_;
};

}  // namespace phone
