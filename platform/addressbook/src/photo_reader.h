// The picture of a PHOTO attribute: inline data or a file: URI of a regular file, at most kMaxPhotoBytes.
#pragma once

#include <QImage>

#include "ebook.h"
#include "platform/addressbook/person_record.h"

namespace addressbook {

// A null image when there is none; one logged line when the attribute breaks the rules.
QImage ReadPhoto(EContact* contact, const QString& uid);

}  // namespace addressbook
