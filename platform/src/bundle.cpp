// The per-user folders of the bundle identifier, as the XDG variables give them.
#include "platform/bundle.h"

#include <QStandardPaths>

namespace platform {
namespace {

QString folder_in(QStandardPaths::StandardLocation base) {
  return QStandardPaths::writableLocation(base) + '/' + QString::fromLatin1(kBundleIdentifier);
}

}  // namespace

QString settings_folder() { return folder_in(QStandardPaths::GenericConfigLocation); }
QString caches_folder() { return folder_in(QStandardPaths::GenericCacheLocation); }
QString data_folder() { return folder_in(QStandardPaths::GenericDataLocation); }

}  // namespace platform
