/*
 * Implements the callbacks of the host record and keeps what they share. The callbacks carry no
 * context argument, so the settings and the registered dialers live in file-level variables. Host
 * stores the settings before it hands out the one constant record; a later call changes the
 * answers for plug-ins that already hold it.
 */
#include "plugin_host.h"

#include <QMessageBox>
#include <QPixmap>
#include <cstdio>

namespace plugin_host {

namespace {

HostSettings settings;
std::vector<RegisteredDialer> dialers;

const char* value_for_key(const char* key) {
  // An empty version is answered with NULL, the interface's sign for no value.
  if (key == nullptr || qstrcmp(key, "BundleVersion") != 0 || settings.bundle_version.isEmpty()) return nullptr;
  return settings.bundle_version.constData();
}

void run_alert(const tvx_alert* alert) {
  const QString title = QString::fromUtf8(alert->title);
  const QString message = QString::fromUtf8(alert->message);
  const QString informative = QString::fromUtf8(alert->informative);
  if (settings.batch) {
    std::fprintf(stderr, "alert%s: %s: %s%s%s\n", alert->critical != 0 ? " (critical)" : "", qPrintable(title),
                 qPrintable(message), informative.isEmpty() ? "" : " | ", qPrintable(informative));
    return;
  }
  QMessageBox box(alert->critical != 0 ? QMessageBox::Critical : QMessageBox::Warning, title, message, QMessageBox::Ok);
  box.setInformativeText(informative);
  // A NULL path becomes an empty string and so a null pixmap, as does a file that is no readable
  // image; the box then keeps the icon of its severity.
  const QPixmap icon(QString::fromUtf8(alert->icon_path));
  if (!icon.isNull()) box.setIconPixmap(icon.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  box.exec();
}

void register_outgoing_dialer(const char* identifier, const char* command_class_name, const char* display_name) {
  // The texts are copied, since the plug-in's pointers need not outlast this call. A repeated
  // identifier adds a second entry.
  dialers.push_back({QByteArray(identifier), QByteArray(command_class_name), QString::fromUtf8(display_name)});
}

const tvx_host kHost{TVX_PLUGIN_INTERFACE_VERSION, value_for_key, run_alert, register_outgoing_dialer};

}  // namespace

const tvx_host* Host(const HostSettings& chosen) {
  settings = chosen;
  return &kHost;
}

const std::vector<RegisteredDialer>& RegisteredDialers() { return dialers; }

const tvx_principal_class* ClassNamed(const std::vector<LoadedClass>& classes, const QByteArray& name) {
  for (const LoadedClass& loaded : classes)
    if (name == loaded.value->name) return loaded.value;
  return nullptr;
}

}  // namespace plugin_host
