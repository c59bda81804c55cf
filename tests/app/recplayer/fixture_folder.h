// Fixture folders of the recordings browser's tests: files with given names and sizes under a temporary folder.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QThread>
#include <filesystem>
#include <string>

#include "peers/temp_dir.h"

namespace recplayer_test {

class FixtureFolder {
 public:
  FixtureFolder() : dir_("tvx-recordings-") {}

  QString path() const { return QString::fromStdString(dir_.path().string()); }
  std::filesystem::path fs_path() const { return dir_.path(); }

  // Writes `bytes` zero bytes at `name` (relative), making its folders.
  void write(const QString& name, qint64 bytes = 100) const {
    QDir(path()).mkpath(QFileInfo(path() + "/" + name).path());
    QFile file(path() + "/" + name);
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray(static_cast<int>(bytes), '\0'));
  }
  // Files one after another, so that each is born after the one before.
  void write_in_order(const QStringList& names) const {
    for (const QString& name : names) {
      write(name);
      QThread::msleep(20);
    }
  }
  void link(const QString& target, const QString& name) const {
    std::filesystem::create_symlink(target.toStdString(), fs_path() / name.toStdString());
  }

 private:
  peers::TempDir dir_;
};

}  // namespace recplayer_test
