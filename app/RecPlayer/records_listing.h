// What the recordings folder holds: its WAV files with size and creation date, and its subfolders. Reads the disk
// each time and keeps nothing; any thread.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

namespace recplayer {

// One row of the recordings table.
struct NRecord {
  QString filename;  // relative to the folder, "/" between the parts
  qint64 filesize = 0;
  QDateTime creationdate;
};

// "<folder>/<name>"; empty without a name or a folder.
QString PathFromFileName(const QString& folder, const QString& name);

// The name is given, ends with ".wav" (in lower case), and the file at its path is readable.
bool RecordFileExists(const QString& folder, const QString& name);

// The file's birth time where the file system keeps one, else its last modification time.
QDateTime CreationDate(const QString& path);

// Every file under the folder and its subfolders for which RecordFileExists holds, in no particular order. Links to
// folders are not followed (a link to a parent would never end); a link to a file stands for its target. None when
// the folder does not exist.
std::vector<NRecord> ListRecords(const QString& folder);

// The paths of all folders under `folder`, at every depth, without following links.
QStringList SubfoldersOf(const QString& folder);

}  // namespace recplayer
