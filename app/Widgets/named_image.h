// The program's pictures by name, as the windows ask for them: <pictures folder>/<name>.png. Main thread only.
#pragma once

#include <QPixmap>
#include <QString>

namespace app {

// Where the pictures are looked up from now on; by default the application folder's Contents/Resources/Pictures.
void SetPicturesFolder(const QString& folder);

// The named picture, a null pixmap when there is none. Pictures are kept in Qt's pixmap cache once loaded.
QPixmap NamedImage(const QString& name);

}  // namespace app
