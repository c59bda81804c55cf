// Installing a signed package: the bytes checked are the bytes unpacked (tar reads them from a pipe), so a package
// changed on disk after the check is never what gets installed.
#include "app/Upgrade/package_install.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "app/Support/bundle_info.h"
#include "platform/bundle.h"

namespace upgrade {
namespace {

constexpr char kFolderName[] = "Tavrinolex";
constexpr char kProgramName[] = "tavrinolex";
constexpr qint64 kSignatureBytes = 64;
constexpr int kUnpackLimitMs = 120000;

InstallResult refused(const QString& reason) { return {false, reason}; }

// Removes the private folder on every path out, unless the swap left nothing to remove.
class PrivateFolder {
 public:
  explicit PrivateFolder(const QString& beside) {
    QByteArray pattern = QFile::encodeName(beside + QStringLiteral("/.Tavrinolex-upgrade-XXXXXX"));
    // mkdtemp makes it with mode 0700.
    if (mkdtemp(pattern.data()) != nullptr) path_ = QFile::decodeName(pattern);
  }
  ~PrivateFolder() {
    if (!path_.isEmpty()) QDir(path_).removeRecursively();
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const QString& path() const { return path_; }

 private:
  QString path_;
};

bool unpack(const QByteArray& package, const QString& into, QString& error) {
  QProcess tar;
  tar.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  tar.start(QStringLiteral("tar"), {QStringLiteral("-xJf"), QStringLiteral("-"), QStringLiteral("-C"), into,
                                    QStringLiteral("--no-same-owner")});
  if (!tar.waitForStarted()) {
    error = QStringLiteral("tar cannot be run");
    return false;
  }
  tar.write(package);
  tar.closeWriteChannel();
  if (!tar.waitForFinished(kUnpackLimitMs) || tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0) {
    tar.kill();
    tar.waitForFinished();
    error = QStringLiteral("the package cannot be unpacked");
    return false;
  }
  return true;
}

// The unpacked folder must be a real folder named as the application's, of this bundle, with the program in it.
bool is_our_application(const QString& folder) {
  const QFileInfo root(folder);
  if (!root.isDir() || root.isSymLink()) return false;
  const auto info = app::ReadBundleInfo(folder);
  if (!info || info->identifier != QLatin1String(platform::kBundleIdentifier)) return false;
  const QFileInfo program(folder + '/' + QLatin1String(kProgramName));
  return program.isFile() && !program.isSymLink() && program.isExecutable();
}

bool read_whole(const QString& path, QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  bytes = file.readAll();
  return file.error() == QFileDevice::NoError;
}

}  // namespace

bool FileSignatureIsValid(const QString& path, const QByteArray& signature, const QByteArray& public_key_pem) {
  QByteArray bytes;
  return read_whole(path, bytes) && SignatureIsValid(bytes, signature, public_key_pem);
}

InstallResult AutoInstall(const QString& package, const QByteArray& public_key_pem, const QString& application_folder) {
  if (package.isEmpty() || application_folder.isEmpty()) return refused(QStringLiteral("no package or folder"));
  QByteArray bytes;
  QByteArray signature;
  if (!read_whole(package, bytes) || !read_whole(package + QStringLiteral(".sig"), signature))
    return refused(QStringLiteral("the package or its signature cannot be read"));
  if (signature.size() != kSignatureBytes || !SignatureIsValid(bytes, signature, public_key_pem))
    return refused(QStringLiteral("the package's signature is not valid"));
  const QString running = QFileInfo(application_folder).absoluteFilePath();
  if (access(QFile::encodeName(running).constData(), W_OK) != 0)
    return refused(QStringLiteral("the application folder cannot be written"));
  const PrivateFolder work(QFileInfo(running).absolutePath());
  if (work.path().isEmpty()) return refused(QStringLiteral("no working folder can be made beside the application"));
  QString error;
  if (!unpack(bytes, work.path(), error)) return refused(error);
  const QString unpacked = work.path() + '/' + QLatin1String(kFolderName);
  if (!is_our_application(unpacked)) return refused(QStringLiteral("the package holds no application folder"));
  // One rename swaps the two folders: the application is never missing, and the old one ends in the private folder.
  if (renameat2(AT_FDCWD, QFile::encodeName(unpacked).constData(), AT_FDCWD, QFile::encodeName(running).constData(),
                RENAME_EXCHANGE) != 0)
    return refused(QStringLiteral("the application folder cannot be replaced"));
  return {true, {}};
}

}  // namespace upgrade
