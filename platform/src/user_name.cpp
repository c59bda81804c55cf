#include "platform/user_name.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace platform {

QString full_user_name() {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
  // GECOS holds the full name first, then comma-separated office fields.
  const QString gecos = QString::fromLocal8Bit(found->pw_gecos != nullptr ? found->pw_gecos : "").section(',', 0, 0);
  return gecos.trimmed().isEmpty() ? QString::fromLocal8Bit(found->pw_name) : gecos.trimmed();
}

}  // namespace platform
