/*
 * Finds a bundle by walking up from the library's own path, and reads resources by paths built
 * from that folder. Failures come back as empty strings, without a log line.
 */
#include "plugins/kit/own_bundle.h"

#include <dlfcn.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace plugin_kit {

QString BundleOf(const void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  // <bundle>/Contents/Linux/<Name>.so, the path as given to dlopen.
  const QFileInfo library(QFile::decodeName(info.dli_fname));
  QDir folder = library.absoluteDir();
  // cdUp sits between the two tests, so the second one sees the parent:
  // /opt/A.bundle/Contents/Linux/A.so passes both and yields /opt/A.bundle.
  if (folder.dirName() != QLatin1String("Linux") || !folder.cdUp() || folder.dirName() != QLatin1String("Contents"))
    return {};
  QString bundle = QFileInfo(folder.absolutePath()).absolutePath();
  if (!bundle.endsWith(QLatin1String(".bundle"))) return {};
  return bundle;
}

QString ResourcePath(const QString& bundle, const QString& name) {
  return bundle + QStringLiteral("/Contents/Resources/") + name;
}

QString LocalizedText(const QString& bundle, const QString& key) {
  QFile table(ResourcePath(bundle, QStringLiteral("Localizable.json")));
  if (!table.open(QIODevice::ReadOnly)) return {};
  // Broken JSON, a root that is no object and a value that is no text all end as an empty string.
  return QJsonDocument::fromJson(table.readAll()).object().value(key).toString();
}

}  // namespace plugin_kit
