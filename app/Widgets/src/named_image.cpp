// Picture look-up by name in the application's resources.
#include "app/Widgets/named_image.h"

#include <QFile>
#include <QPixmapCache>

#include "platform/app_help.h"

namespace app {
namespace {

QString& pictures_folder() {
  // Worked out on the first call only; SetPicturesFolder then assigns to the same string.
  static QString folder =
      QString::fromStdString(platform::NAppHelp().GetMySystemPath()) + QStringLiteral("/Contents/Resources/Pictures");
  return folder;
}

}  // namespace

void SetPicturesFolder(const QString& folder) {
  pictures_folder() = folder;
  // The cache is keyed by name without the folder, so pictures of the old folder would still be
  // found.
  QPixmapCache::clear();
}

QPixmap NamedImage(const QString& name) {
  QPixmap picture;
  if (QPixmapCache::find(name, &picture)) {
    return picture;
  }
  const QString path = pictures_folder() + '/' + name + QStringLiteral(".png");
  // A failed look-up is not cached: it returns a null picture and tries the disk again next time.
  if (QFile::exists(path) && picture.load(path)) {
    QPixmapCache::insert(name, picture);
  }
  return picture;
}

}  // namespace app
