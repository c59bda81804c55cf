/*
 * Turns a folder of plug-in bundles into a list of principal classes. For each bundle, load()
 * reads Info.json, opens the library, calls its entry with the host and compares what it returns
 * with Info.json. A bundle that fails is reported on stderr and left out, and the others still
 * load.
 */
#include <dlfcn.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "plugin_host.h"

namespace plugin_host {

namespace {

void skip(const QString& bundle, const char* why) {
  std::fprintf(stderr, "skipping plug-in %s: %s\n", qPrintable(bundle), why);
}

// The principal class of one bundle; nullptr, with its line, when the bundle is skipped.
const tvx_principal_class* load(const QString& bundle, const tvx_host* host) {
  QFile info_file(bundle + QStringLiteral("/Contents/Info.json"));
  if (!info_file.open(QIODevice::ReadOnly)) return skip(bundle, "no Contents/Info.json"), nullptr;
  // Malformed JSON yields an empty object, so it ends in the "names no principal class" skip
  // below.
  const QJsonObject info = QJsonDocument::fromJson(info_file.readAll()).object();
  const QString principal = info.value(QStringLiteral("NSPrincipalClass")).toString();
  if (principal.isEmpty()) return skip(bundle, "Info.json names no principal class"), nullptr;
  // Only the last suffix is dropped: "TvxPlugin.bundle" leads to Contents/Linux/TvxPlugin.so.
  const QString name = QFileInfo(bundle).completeBaseName();
  const QByteArray library =
      QFile::encodeName(bundle + QStringLiteral("/Contents/Linux/") + name + QStringLiteral(".so"));
  // RTLD_NOW makes an unresolved function fail here instead of at its first call. RTLD_LOCAL keeps
  // the libraries' symbols apart, as they export the same entry name.
  void* handle = ::dlopen(library.constData(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return skip(bundle, ::dlerror()), nullptr;
  const auto entry = reinterpret_cast<tvx_plugin_entry>(::dlsym(handle, TVX_PLUGIN_ENTRY_SYMBOL));
  const tvx_principal_class* principal_class = entry != nullptr ? entry(host) : nullptr;
  const char* fault = nullptr;
  // The order matters: the version is compared before the name is read, because the other fields
  // can be relied on only when the version matches.
  if (entry == nullptr) {
    fault = "no entry " TVX_PLUGIN_ENTRY_SYMBOL;
  } else if (principal_class == nullptr || principal_class->interface_version != TVX_PLUGIN_INTERFACE_VERSION) {
    fault = "another interface version";
  } else if (principal.toUtf8() != principal_class->name) {
    fault = "the library's class is not the principal class of Info.json";
  }
  // The library stays open on success, since the class and its functions live inside it.
  if (fault == nullptr) return principal_class;
  skip(bundle, fault);
  ::dlclose(handle);
  return nullptr;
}

}  // namespace

std::vector<LoadedClass> LoadBundles(const QString& folder, const tvx_host* host) {
  std::vector<LoadedClass> classes;
  const QDir dir(folder);
  // Sorted by name, which also sets the order in which the dialer host calls init().
  for (const QString& entry :
       dir.entryList({QStringLiteral("*.bundle")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    const QString bundle = dir.absoluteFilePath(entry);
    if (const tvx_principal_class* principal_class = load(bundle, host)) classes.push_back({bundle, principal_class});
  }
  return classes;
}

}  // namespace plugin_host
