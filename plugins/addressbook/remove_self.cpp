/*
 * Shows the host's alert, then deletes the bundle folder this library was loaded from if its path
 * passes the check against the user's plug-in folder. The result of the deletion goes only to the
 * log. The flag read by Removed() is set either way and never reset, so it holds until the process
 * ends.
 */
#include "remove_self.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtDebug>
#include <filesystem>
#include <system_error>

#include "plugins/host/tvx_plugin.h"
#include "plugins/kit/own_bundle.h"

namespace addressbook {

namespace {

bool removed = false;

// Whether `bundle` may be deleted: our own name, a folder and no link, its parent the user's plug-in folder itself.
bool is_installed_copy(const QString& bundle) {
  const QFileInfo entry(bundle);
  if (entry.fileName() != QLatin1String(kBundleName) || entry.isSymLink() || !entry.isDir()) return false;
  // Both sides are canonical, so a data folder reached through a link still matches. A missing
  // folder gives an empty path, and without the isEmpty() test two missing folders would compare
  // equal.
  const QString parent = QFileInfo(entry.absolutePath()).canonicalFilePath();
  return !parent.isEmpty() && parent == QFileInfo(UserPluginFolder()).canonicalFilePath();
}

}  // namespace

QString UserPluginFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
         QStringLiteral("/com.qelm.Tavrinolex/Address Book Plug-Ins");
}

void RemoveSelf(const tvx_host& host) {
  const QString bundle = plugin_kit::BundleOf(reinterpret_cast<const void*>(&RemoveSelf));
  // Kept in a named variable because the alert holds only a pointer to its bytes while run_alert()
  // runs.
  const QByteArray icon = plugin_kit::ResourcePath(bundle, QStringLiteral("Tvx.png")).toUtf8();
  const tvx_alert alert{"Tavrinolex", "Can't find Tavrinolex application.",
                        "This plug-in will be deleted.\nTo install it again just launch Tavrinolex.",
                        bundle.isEmpty() ? nullptr : icon.constData(), 1};
  host.run_alert(&alert);
  if (is_installed_copy(bundle)) {
    // With an error_code a failed deletion is reported here instead of thrown, so the flag below
    // is still set.
    std::error_code error;
    // remove_all deletes links it meets inside, never what they point to.
    std::filesystem::remove_all(QFile::encodeName(bundle).toStdString(), error);
    if (error) qWarning().noquote() << "TvxPlugin: cannot delete" << bundle << QString::fromStdString(error.message());
  } else {
    qWarning().noquote() << "TvxPlugin: keeping" << bundle << "(not an installed copy)";
  }
  removed = true;
}

bool Removed() { return removed; }

}  // namespace addressbook
