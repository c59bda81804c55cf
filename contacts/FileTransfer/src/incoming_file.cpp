// The Downloads folder's descriptor and the received files made in it.
#include "contacts/FileTransfer/incoming_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QtDebug>
#include <cerrno>

#include "contacts/FileTransfer/file_packets.h"

namespace contacts {

namespace {

// Creates, fills and names received files relative to one open folder descriptor. MakeFile yields
// an unnamed file or, where that is unsupported, one already named; Append fills it and Finish
// settles the name. descriptor_ doubles as the state of a file: once it is -1 the file is finished
// or discarded, and the destructor's discard does nothing.
constexpr mode_t kOwnerOnly = 0600;

// The name of the folder's n-th choice for a file: the name itself, then "name (2).ext" and on.
QString numbered(const QString& name, int choice) { return FittedName(name, choice == 1 ? 0 : choice); }

}  // namespace

std::unique_ptr<DownloadsFolder> DownloadsFolder::Open(const QString& path) {
  if (path.isEmpty()) return nullptr;
  const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  return std::unique_ptr<DownloadsFolder>(new DownloadsFolder(descriptor, path));
}

DownloadsFolder::DownloadsFolder(int descriptor, QString path) : descriptor_(descriptor), path_(std::move(path)) {}

DownloadsFolder::~DownloadsFolder() { ::close(descriptor_); }

bool DownloadsFolder::Taken(const QString& name) const {
  struct stat entry {};
  // An error other than "no such entry" counts as taken, so a name that cannot be examined is not
  // offered as free.
  return ::fstatat(descriptor_, name.toUtf8().constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// The answer holds only for the moment of the check. The exclusive open and linkat are what keep
// an entry made afterwards from being overwritten.
std::optional<QString> DownloadsFolder::FreeName(const QString& name) const {
  for (int choice = 1; choice <= kMaxNumber; ++choice) {
    const QString candidate = numbered(name, choice);
    if (!Taken(candidate)) return candidate;
  }
  return std::nullopt;
}

std::unique_ptr<IncomingFile> DownloadsFolder::MakeFile(const QString& name) {
  // O_EXCL must not be added here: with O_TMPFILE it would forbid the later linkat that gives the
  // file its name.
  const int unnamed = ::openat(descriptor_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, kOwnerOnly);
  if (unnamed >= 0) return std::unique_ptr<IncomingFile>(new IncomingFile(*this, unnamed, std::nullopt));
  // Only errors that can mean unnamed files are unsupported lead to the named way; others, such as
  // a full disk or missing permission, end the attempt.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return nullptr;
  const std::optional<QString> free = FreeName(name);
  if (!free) return nullptr;
  const int named = ::openat(descriptor_, free->toUtf8().constData(),
                             O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, kOwnerOnly);
  if (named < 0) return nullptr;
  return std::unique_ptr<IncomingFile>(new IncomingFile(*this, named, free));
}

IncomingFile::IncomingFile(DownloadsFolder& folder, int descriptor, std::optional<QString> made_name)
    : folder_(folder), descriptor_(descriptor), made_name_(std::move(made_name)) {
  struct stat made {};
  // Device and inode together identify the file made, which discard compares before it unlinks a
  // name.
  if (::fstat(descriptor_, &made) == 0) {
    device_ = made.st_dev;
    inode_ = made.st_ino;
  }
}

IncomingFile::~IncomingFile() { discard(); }

bool IncomingFile::Append(const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(descriptor_, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (wrote < 0 && errno == EINTR) continue;
    // A short write goes round the loop for the rest, and a write of 0 bytes counts as failure so
    // that the loop ends. After a failure part of the bytes may be in the file although written_
    // is unchanged, so the file must be given up, not appended to again.
    if (wrote <= 0) return false;
    done += wrote;
  }
  written_ += done;
  return true;
}

bool IncomingFile::link_as(const QString& name) {
  const QByteArray self = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(descriptor_);
  // The /proc entry is a symlink to the open file, and AT_SYMLINK_FOLLOW links the file itself and
  // not that symlink. linkat fails with EEXIST rather than replace an entry.
  return ::linkat(AT_FDCWD, self.constData(), folder_.descriptor_, name.toUtf8().constData(), AT_SYMLINK_FOLLOW) == 0;
}

std::optional<QString> IncomingFile::Finish(const QString& name) {
  if (descriptor_ < 0) return std::nullopt;
  // A file made under its name keeps it, and the name passed in is not used.
  if (made_name_) {
    const QString made = *made_name_;
    ::close(descriptor_);
    descriptor_ = -1;
    return made;
  }
  for (int choice = 1; choice <= DownloadsFolder::kMaxNumber; ++choice) {
    const QString candidate = numbered(name, choice);
    // The link must come before the close: an unnamed file disappears with its last descriptor.
    if (link_as(candidate)) {
      ::close(descriptor_);
      descriptor_ = -1;
      return candidate;
    }
    // Only a taken name is worth another number; other errors would meet the next candidate too.
    if (errno != EEXIST) break;
  }
  qInfo("Can't access the file \"%s\"", qUtf8Printable(name));
  discard();
  return std::nullopt;
}

void IncomingFile::discard() {
  if (descriptor_ < 0) return;
  ::close(descriptor_);
  descriptor_ = -1;
  // For an unnamed file the close above was the whole removal.
  if (!made_name_) return;
  // Only while the name still holds the file made here: never what another process put there.
  const QByteArray name = made_name_->toUtf8();
  struct stat entry {};
  if (::fstatat(folder_.descriptor_, name.constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && entry.st_dev == device_ &&
      entry.st_ino == inode_)
    ::unlinkat(folder_.descriptor_, name.constData(), 0);
}

}  // namespace contacts
