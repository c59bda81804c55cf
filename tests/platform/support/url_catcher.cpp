/*
 * Qt finds the slot by its name, "open", from construction until the destructor unregisters the
 * scheme.
 */
#include "url_catcher.h"

#include <QDesktopServices>

namespace platform_test {

UrlCatcher::UrlCatcher(const QString& scheme) : scheme_(scheme) {
  QDesktopServices::setUrlHandler(scheme, this, "open");
}

UrlCatcher::~UrlCatcher() { QDesktopServices::unsetUrlHandler(scheme_); }

}  // namespace platform_test
