// Private temporary files, created with their name in one step so that no other process can take the name between.
#include <stdlib.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "app/Support/app_help.h"
#include "common/unique_fd.h"
#include "engine/media/recorder/recording_folders.h"
#include "platform/bundle.h"

namespace app {
namespace {

// The user's data folder, else the private temporary folder; empty when neither is known.
QString base_folder() {
  QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (!data.isEmpty()) {
    return data;
  }
  const auto temporary = media::temporary_items_folder();
  return temporary ? QString::fromStdString(temporary->string()) : QString();
}

}  // namespace

std::optional<QString> MakeTempFileRef() {
  const QString base = base_folder();
  if (base.isEmpty()) {
    return std::nullopt;
  }
  QString folder = base + '/' + QString::fromLatin1(platform::kBundleIdentifier);
  if (!QDir().mkpath(folder)) {
    folder = base;
  }
  QByteArray name = QFile::encodeName(folder + QStringLiteral("/Tvx_TEMPXXXXXX"));
  // mkstemp makes the file with mode 0600 and O_EXCL.
  const tvx::UniqueFd file(mkstemp(name.data()));
  if (!file.valid()) {
    return std::nullopt;
  }
  return QFile::decodeName(name);
}

}  // namespace app
