// The walk of the recordings folder.
#include "app/RecPlayer/records_listing.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace recplayer {

// Reads the recordings folder afresh on each call. ListRecords walks the tree, turns each path
// into a name relative to the folder, and keeps those that pass RecordFileExists, the same test
// that can be applied to a single name later.
QString PathFromFileName(const QString& folder, const QString& name) {
  if (folder.isEmpty() || name.isEmpty()) {
    return {};
  }
  return folder + QLatin1Char('/') + name;
}

bool RecordFileExists(const QString& folder, const QString& name) {
  // The case counts: "a.WAV" is refused. An empty name fails here too.
  if (!name.endsWith(QLatin1String(".wav"), Qt::CaseSensitive)) {
    return false;
  }
  const QString path = PathFromFileName(folder, name);
  // QFileInfo follows links, so a link whose target is gone is not readable.
  return !path.isEmpty() && QFileInfo(path).isReadable();
}

QDateTime CreationDate(const QString& path) {
  const QFileInfo info(path);
  const QDateTime birth = info.birthTime();
  return birth.isValid() ? birth : info.lastModified();
}

std::vector<NRecord> ListRecords(const QString& folder) {
  std::vector<NRecord> records;
  if (!QFileInfo(folder).isDir()) {
    return records;
  }
  const QDir root(folder);
  // Files only: a folder named "x.wav" is no recording. Without FollowSymlinks the walk does not enter linked folders.
  QDirIterator walk(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (walk.hasNext()) {
    const QString path = walk.next();
    // For folder "/rec", the file "/rec/a/x.wav" becomes "a/x.wav", from which PathFromFileName
    // rebuilds the path.
    const QString name = root.relativeFilePath(path);
    if (RecordFileExists(folder, name)) {
      const QFileInfo info(path);
      records.push_back({name, info.size(), CreationDate(path)});
    }
  }
  return records;
}

QStringList SubfoldersOf(const QString& folder) {
  QStringList folders;
  QDirIterator walk(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
  while (walk.hasNext()) {
    folders.append(walk.next());
  }
  return folders;
}

}  // namespace recplayer
