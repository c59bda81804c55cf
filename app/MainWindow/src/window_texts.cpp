#include "app/MainWindow/window_texts.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace app {

namespace {

QJsonObject load_table() {
  QFile file(QStringLiteral(":/texts/main_window.json"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object();
}

}  // namespace

QString WindowText(const char* key) {
  static const QJsonObject table = load_table();
  const QString name = QString::fromLatin1(key);
  return table.value(name).toString(name);
}

}  // namespace app
