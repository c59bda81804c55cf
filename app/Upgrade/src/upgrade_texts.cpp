#include "upgrade_texts.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

// The table is a resource of this static library: registered by hand, since nothing else refers to it.
static void register_upgrade_texts() { Q_INIT_RESOURCE(upgrade); }

namespace upgrade {
namespace {

QJsonObject load_table() {
  register_upgrade_texts();
  QFile file(QStringLiteral(":/texts/upgrade.json"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object();
}

}  // namespace

QString UpgradeText(const char* key) {
  static const QJsonObject table = load_table();
  const QString name = QString::fromLatin1(key);
  return table.value(name).toString(name);
}

}  // namespace upgrade
