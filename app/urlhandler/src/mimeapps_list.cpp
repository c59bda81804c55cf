/*
 * Treats the file as a list of raw lines and changes at most one entry, so comments, blank lines
 * and unknown groups pass through as they are. Reading and setting both load the lines with
 * read_lines and locate the group and key with find. The setter then replaces or inserts a line
 * and writes the whole list through a QSaveFile, which puts the new file in place only once it is
 * complete. A file that exists but cannot be read ends either call early, so its content is not
 * overwritten unseen. Nothing is cached between calls.
 */
#include "app/urlhandler/mimeapps_list.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <optional>

namespace urlhandler {

namespace {

// The file's lines, each with its line end; none when the file exists but cannot be read.
std::optional<QList<QByteArray>> read_lines(QFileDevice::FileError* error) {
  QFile file(MimeappsListPath());
  // A missing file counts as an empty one, which lets the setter create it; only a null result
  // means failure, with *error set.
  if (!file.exists()) return QList<QByteArray>();
  if (QFileInfo(file).isDir() || !file.open(QIODevice::ReadOnly)) {
    *error = QFileInfo(file).isDir() ? QFileDevice::OpenError : file.error();
    return std::nullopt;
  }
  QList<QByteArray> lines;
  while (!file.atEnd()) lines.append(file.readLine());
  return lines;
}

bool is_group_line(const QByteArray& line) { return line.trimmed().startsWith('['); }

// The key of a "key=value" line; empty for any other line.
QByteArray key_of(const QByteArray& line) {
  const QByteArray text = line.trimmed();
  const qsizetype equals = text.indexOf('=');
  // At or below 0 covers both a line without "=" (-1) and one with nothing before it (0).
  if (equals <= 0 || text.startsWith('#')) return {};
  return text.left(equals).trimmed();
}

// Only the first "=" divides the line, so "a=b=c" has the value "b=c". The line must be one that
// key_of accepts.
QByteArray value_of(const QByteArray& line) { return line.mid(line.indexOf('=') + 1).trimmed(); }

// Where the key's line stands in the group (or where it goes: after the group's last key); the group's header
// position is -1 when the group is missing.
struct Place {
  qsizetype group = -1;
  qsizetype key = -1;
  qsizetype insert_at = -1;
};

Place find(const QList<QByteArray>& lines, const QByteArray& group, const QByteArray& key) {
  Place place;
  bool inside = false;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (is_group_line(lines[i])) {
      // Only the first group of this name is entered; a later one with the same header is passed
      // over.
      inside = lines[i].trimmed() == group && place.group < 0;
      // Starting at the header lets a group without keys take its first one directly below it.
      if (inside) place.group = place.insert_at = i;
      continue;
    }
    if (!inside) continue;
    if (!key_of(lines[i]).isEmpty()) place.insert_at = i;
    // Of duplicate keys the first counts, for reading as for replacing.
    if (key_of(lines[i]) == key && place.key < 0) place.key = i;
  }
  return place;
}

}  // namespace

QString MimeappsListPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/mimeapps.list");
}

QString MimeappsValue(const QString& group, const QString& key) {
  QFileDevice::FileError error = QFileDevice::NoError;
  const std::optional<QList<QByteArray>> lines = read_lines(&error);
  if (!lines) return {};
  const Place place = find(*lines, group.toUtf8(), key.toUtf8());
  return place.key < 0 ? QString() : QString::fromUtf8(value_of((*lines)[place.key]));
}

int SetMimeappsValue(const QString& group, const QString& key, const QString& value) {
  QFileDevice::FileError error = QFileDevice::NoError;
  std::optional<QList<QByteArray>> lines = read_lines(&error);
  if (!lines) return error;
  const QByteArray line = key.toUtf8() + '=' + value.toUtf8() + '\n';
  const Place place = find(*lines, group.toUtf8(), key.toUtf8());
  if (place.key >= 0) {
    // Compared without surrounding blanks, so a line that differs only in spacing is left as it
    // stands.
    if (value_of((*lines)[place.key]) == value.toUtf8()) return QFileDevice::NoError;
    (*lines)[place.key] = line;
  } else if (place.group >= 0) {
    // The file's last line may lack its line end; the new entry would otherwise be glued to it.
    if (!(*lines)[place.insert_at].endsWith('\n')) (*lines)[place.insert_at].append('\n');
    lines->insert(place.insert_at + 1, line);
  } else {
    if (!lines->isEmpty() && !lines->last().endsWith('\n')) lines->last().append('\n');
    lines->append(group.toUtf8() + '\n');
    lines->append(line);
  }
  const QString path = MimeappsListPath();
  if (!QDir().mkpath(QFileInfo(path).path())) return QFileDevice::WriteError;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return file.error();
  // The results of write need no check here: QSaveFile remembers a failed write and commit then
  // returns false, leaving the old file in place.
  for (const QByteArray& text : *lines) file.write(text);
  // A failed commit must not be reported as 0, which means success, so WriteError stands in when
  // the file names no error.
  if (!file.commit()) return file.error() != QFileDevice::NoError ? file.error() : QFileDevice::WriteError;
  return QFileDevice::NoError;
}

}  // namespace urlhandler
