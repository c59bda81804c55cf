// NAppHelp: the application folder and typed reads from stored dictionaries.
#include "platform/app_help.h"

#include <QCoreApplication>

#include "platform/number_text.h"

namespace platform {
namespace {

constexpr qsizetype kMaxPathBytes = 1024;

}  // namespace

NAppHelp::NAppHelp() : folder_(QCoreApplication::applicationDirPath()) {}

NAppHelp::NAppHelp(QString folder) : folder_(std::move(folder)) {}

std::string NAppHelp::GetMySystemPath() const {
  const QByteArray path = folder_.toUtf8();
  // The limit counts UTF-8 bytes, not characters: 1024 bytes pass, while 600 two-byte letters
  // (1200 bytes) give an empty string.
  if (path.size() > kMaxPathBytes) return {};
  return path.toStdString();
}

qint64 NAppHelp::GetIntFromPrefsOrSetDef(const QVariantMap& prefs, const QString& key, qint64 def) {
  const QVariant value = prefs.value(key);
  // The type test comes first because toLongLong alone would also turn a text such as "12" into
  // 12.
  return is_number(value) ? value.toLongLong() : def;
}

}  // namespace platform
