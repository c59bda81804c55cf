// The lookup of the key-to-text tables and the tables read from JSON resources.
#include "platform/key_texts.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstring>

namespace platform {

QString TextFor(std::span<const KeyText> table, const char* key) {
  for (const KeyText& entry : table) {
    if (std::strcmp(entry.key, key) == 0) return QString::fromUtf8(entry.text);
  }
  return QString::fromUtf8(key);
}

KeyTextTable::KeyTextTable(const QString& resource) {
  QFile file(resource);
  if (!file.open(QIODevice::ReadOnly)) return;
  const QJsonObject table = QJsonDocument::fromJson(file.readAll()).object();
  for (auto it = table.begin(); it != table.end(); ++it) {
    if (!it.value().isString()) continue;
    strings_.append(it.key().toUtf8());
    strings_.append(it.value().toString().toUtf8());
  }
  // The list is complete before any pointer into it is taken.
  for (qsizetype i = 0; i + 1 < strings_.size(); i += 2) {
    entries_.push_back({strings_.at(i).constData(), strings_.at(i + 1).constData()});
  }
}

}  // namespace platform
