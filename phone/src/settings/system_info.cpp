// NPreferences: the system version and the user's own ring tone.
#include <sys/utsname.h>

#include <QFileInfo>

#include "engine/media/settings/setting_keys.h"
#include "phone/npreferences.h"
#include "platform/bundle.h"
#include "platform/user_defaults.h"

namespace phone {
namespace {

constexpr unsigned kVersionMask = 0xFFFFFF;

// "6.1.0-18-amd64" gives 0x060100: each part in one byte, as far as it fits.
unsigned release_version() {
  utsname names{};
  if (uname(&names) != 0) return 0;
  unsigned version = 0;
  const QStringList parts = QString::fromLatin1(names.release).section('-', 0, 0).split('.');
  for (int i = 0; i < 3; ++i) version = (version << 8) | (i < parts.size() ? (parts[i].toUInt() & 0xFF) : 0);
  return version & kVersionMask;
}

}  // namespace

unsigned NPreferences::OSVersion() {
  static const unsigned version = release_version();
  return version;
}

QString NPreferences::RingToneName() const {
  const QString name = defaults_.string(setting::kRingToneName);
  if (name.isEmpty()) return {};
  for (const QString& folder : {application_folder_ + QStringLiteral("/Contents/RingTone"),
                                platform::data_folder() + QStringLiteral("/RingTones")}) {
    const QFileInfo file(folder + '/' + name);
    if (file.isFile()) return file.filePath();
  }
  return {};
}

}  // namespace phone
