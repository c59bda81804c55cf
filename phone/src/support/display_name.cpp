// The display names of callers and watchers.
#include "phone/display_name.h"

#include <QByteArray>

namespace phone {

QString Remove203302From(const char* text) {
  if (text == nullptr) return {};
  QByteArray bytes(text);
  bytes.replace("\x83\xC2", "");
  return QString::fromUtf8(bytes);
}

}  // namespace phone
