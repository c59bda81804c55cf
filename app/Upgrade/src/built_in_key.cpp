// The project's update-signing public key. Its private half never enters the source tree: releases are signed on
// the release machine.
#include "app/Upgrade/package_install.h"

namespace upgrade {

QByteArray BuiltInUpdateKey() {
  return QByteArrayLiteral(
      "-----BEGIN PUBLIC KEY-----\n"
      "MCowBQYDK2VwAyEAfFkhUKhlbNsAkd0p+lSIMNJGtEMAM+XlPq+zZ4vmObY=\n"
      "-----END PUBLIC KEY-----\n");
}

}  // namespace upgrade
