/*
 * Updates a plug-in bundle by comparing versions, copying and renaming. InstallPlugin reads both
 * version files, fills a temporary folder inside the target folder, and then swaps that folder
 * with the installed bundle. The temporary folder removes its path when the function returns: that
 * is the partial copy after a failure, or the old bundle after an exchange.
 */
#include "app/Support/plugin_install.h"

#include <fcntl.h>
#include <stdio.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtDebug>

#include "platform/bundle.h"

namespace app {

namespace {

// Copies the folder's files and subfolders into `target`, which exists and is empty.
bool copy_folder(const QString& source, const QString& target) {
  const QDir source_dir(source);
  // Hidden has to be asked for, or dot files would be left out of the copy without any error.
  QDirIterator entries(source, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
  while (entries.hasNext()) {
    const QString path = entries.next();
    // For the source "/a/P" the entry "/a/P/x/y" is copied to target + "/x/y".
    const QString copy = target + QLatin1Char('/') + source_dir.relativeFilePath(path);
    const QFileInfo entry = entries.fileInfo();
    const bool copied = entry.isDir() && !entry.isSymLink() ? QDir().mkpath(copy) : QFile::copy(path, copy);
    if (!copied) {
      qWarning().noquote() << "InstallPlugin: cannot copy" << path;
      return false;
    }
  }
  return true;
}

// Puts the finished copy in the bundle's place; the old bundle, if any, ends up at `staged` for removal.
bool swap_into_place(const QString& staged, const QString& installed) {
  const QByteArray from = QFile::encodeName(staged);
  const QByteArray to = QFile::encodeName(installed);
  const bool exists = QFileInfo::exists(installed);
  // An exchange needs both paths to exist, while a plain rename cannot replace a folder that has
  // files in it, so each case has its own call.
  const int result = exists ? ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE)
                            : ::rename(from.constData(), to.constData());
  if (result != 0) qWarning().noquote() << "InstallPlugin: cannot put the copy in place at" << installed;
  return result == 0;
}

}  // namespace

QString PluginFolder() { return platform::data_folder() + QStringLiteral("/Address Book Plug-Ins/"); }

float PluginVersion(const QString& bundle) {
  QFile file(bundle + QLatin1Char('/') + QLatin1String(kPluginVersionFile));
  if (!file.open(QIODevice::ReadOnly)) return 0;
  bool ok = false;
  // "1.10" reads as 1.1 and so ranks below "1.2"; "1.2.3" is no number and gives 0.
  const float version = QString::fromUtf8(file.readAll()).trimmed().toFloat(&ok);
  return ok ? version : 0;
}

bool InstallPlugin(const QString& source_bundle, const QString& target_folder) {
  const QFileInfo source(source_bundle);
  if (!source.isDir()) return false;
  const QString installed = target_folder + QLatin1Char('/') + source.fileName();
  // Versions 1.3 over 1.2 go on to the copy. Two bundles without a readable version compare as 0
  // and 0, and the installed one stays.
  if (QFileInfo::exists(installed) && !(PluginVersion(source_bundle) > PluginVersion(installed))) return false;
  if (!QDir().mkpath(target_folder)) return false;
  // Beside the target, on the same file system, so that the swap is a rename.
  QTemporaryDir staged(target_folder + QStringLiteral("/.") + source.fileName() + QStringLiteral("-XXXXXX"));
  if (!staged.isValid() || !copy_folder(source_bundle, staged.path())) return false;
  // The temporary folder is created for its owner alone; the installed bundle would keep that mode
  // without this.
  QFile::setPermissions(staged.path(), source.permissions());
  return swap_into_place(staged.path(), installed);
}

}  // namespace app
