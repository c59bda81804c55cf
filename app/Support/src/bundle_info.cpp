// Reading the application folder's description.
#include "app/Support/bundle_info.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace app {

namespace {

// The description is a few lines; anything much larger is not one.
constexpr qint64 kMaxInfoBytes = qint64{64} * 1024;

}  // namespace

// A key that is missing or does not hold a string gives an empty field, so a returned description
// can still have empty members and callers have to test them.
std::optional<BundleInfo> ReadBundleInfo(const QString& application_folder) {
  QFile file(application_folder + QStringLiteral("/Contents/Info.json"));
  // The size is compared before anything is read; a file of exactly 65536 bytes is still accepted.
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxInfoBytes) return std::nullopt;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
  // Malformed text parses to a null document, so this test covers it together with a top-level
  // array.
  if (!document.isObject()) return std::nullopt;
  const QJsonObject info = document.object();
  return BundleInfo{info.value(QStringLiteral("CFBundleIdentifier")).toString(),
                    info.value(QStringLiteral("CFBundleName")).toString(),
                    info.value(QStringLiteral("CFBundleLevelVersion")).toString()};
}

QString BundleLevelVersion() {
  const auto info = ReadBundleInfo(QCoreApplication::applicationDirPath());
  if (info && !info->level_version.isEmpty()) return info->level_version;
  return QStringLiteral(TVX_BUNDLE_LEVEL_VERSION);
}

}  // namespace app
