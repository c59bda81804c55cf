// DownloadsFolder and IncomingFile: received files are made inside the Downloads folder only, through a descriptor of
// the folder opened once. A file is made unnamed (O_TMPFILE) and gets its name only when complete, so that an ended
// or crashed transfer leaves nothing; where the file system refuses unnamed files it is made under its name
// (O_CREAT|O_EXCL|O_NOFOLLOW) and removed on failure only while the name still holds the file made. Nothing existing
// is ever replaced or followed.
//
// Main thread only. The folder owns its descriptor and must outlive the files made in it; a file owns its descriptor
// and removes what it made unless Finish linked it.
#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace contacts {

class IncomingFile;

class DownloadsFolder {
 public:
  static constexpr int kMaxNumber = 99;

  // The folder at the path; none when it does not exist or cannot be opened (it is never made).
  static std::unique_ptr<DownloadsFolder> Open(const QString& path);
  ~DownloadsFolder();
  DownloadsFolder(const DownloadsFolder&) = delete;
  DownloadsFolder& operator=(const DownloadsFolder&) = delete;

  const QString& path() const { return path_; }
  // The name, or "name (2).ext" up to "(99)", that no entry of the folder holds (a dangling symlink counts);
  // none when all are taken.
  std::optional<QString> FreeName(const QString& name) const;
  // A new empty file for writing, 0600; null when it cannot be made.
  std::unique_ptr<IncomingFile> MakeFile(const QString& name);

 private:
  DownloadsFolder(int descriptor, QString path);
  bool Taken(const QString& name) const;

  int descriptor_;
  QString path_;

  friend class IncomingFile;
};

class IncomingFile {
 public:
  ~IncomingFile();
  IncomingFile(const IncomingFile&) = delete;
  IncomingFile& operator=(const IncomingFile&) = delete;

  // Writes all of the bytes at the end; NO on a write error.
  bool Append(const QByteArray& bytes);
  qint64 written() const { return written_; }
  // Gives the complete file its name in the folder, or the next free one when the name was taken meanwhile; the
  // name it got, none when none was free or linking failed (the file is then removed). Closes the file.
  std::optional<QString> Finish(const QString& name);

 private:
  friend class DownloadsFolder;
  IncomingFile(DownloadsFolder& folder, int descriptor, std::optional<QString> made_name);
  bool link_as(const QString& name);
  void discard();

  DownloadsFolder& folder_;
  int descriptor_;
  std::optional<QString> made_name_;  // set when made under its name (no unnamed files here)
  dev_t device_ = 0;
  ino_t inode_ = 0;
  qint64 written_ = 0;
};

}  // namespace contacts
