// Reading the manifest and comparing versions as the update server has always expected them.
#include "app/Upgrade/upgrade_manifest.h"

#include <QList>

namespace upgrade {

std::optional<Manifest> ParseManifest(const QByteArray& contents) {
  const QByteArray text = contents.left(kManifestBytes);
  // The buffer is NUL-terminated text of one line: anything after a NUL or the line's end is not read.
  qsizetype end = 0;
  while (end < text.size() && text[end] != '\0' && text[end] != '\r' && text[end] != '\n') ++end;
  const QByteArray used = text.left(end);
  QList<QByteArray> fields;
  for (const QByteArray& field : used.split(':'))
    if (!field.isEmpty()) fields.append(field);
  if (fields.size() < 2) return std::nullopt;
  return Manifest{QString::fromUtf8(fields[0]).left(kVersionChars), QString::fromUtf8(fields[1]).left(kFileNameChars)};
}

double VersionNumber(const QString& text) {
  qsizetype end = 0;
  while (end < text.size() && text[end].isDigit() && text[end].unicode() < 128) ++end;
  if (end < text.size() && text[end] == '.') {
    qsizetype fraction = end + 1;
    while (fraction < text.size() && text[fraction].isDigit() && text[fraction].unicode() < 128) ++fraction;
    if (fraction > end + 1 || end > 0) end = fraction;
  }
  bool ok = false;
  const double number = text.left(end).toDouble(&ok);
  return ok ? number : 0.0;
}

bool IsNewerVersion(const QString& offered, const QString& running) {
  return VersionNumber(offered) > VersionNumber(running);
}

bool IsPlainFileName(const QString& name) {
  return !name.isEmpty() && !name.contains('/') && !name.contains(QChar(0)) && !name.startsWith('.');
}

bool TimeToCheck(const std::optional<QDateTime>& last_check, const QDateTime& now) {
  return !last_check || !last_check->isValid() || last_check->secsTo(now) >= kCheckIntervalSeconds;
}

}  // namespace upgrade
