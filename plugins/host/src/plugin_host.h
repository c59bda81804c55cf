// What both hosts hand the plug-ins: the host record (its values, its alerts, the dialer registry), and the loading
// of the bundles of a folder.
//
// Main thread only. The loaded libraries stay loaded until the process ends; the classes they hand out live as long.
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "plugins/host/tvx_plugin.h"

namespace plugin_host {

struct HostSettings {
  bool batch = false;         // alerts go to stderr instead of a modal window
  QByteArray bundle_version;  // the host's "BundleVersion"; empty for none
};

struct RegisteredDialer {
  QByteArray identifier;
  QByteArray command_class_name;
  QString display_name;
};

// The host record the plug-ins get, with these settings from now on.
const tvx_host* Host(const HostSettings& settings);

// The dialers registered so far, in their order.
const std::vector<RegisteredDialer>& RegisteredDialers();

struct LoadedClass {
  QString bundle;                    // the bundle folder
  const tvx_principal_class* value;  // the library's principal class
};

// Loads every "<Name>.bundle" of `folder` in name order: reads Contents/Info.json, opens Contents/Linux/<Name>.so
// and asks its entry for the principal class. A bundle without a readable Info.json naming its principal class, whose
// library does not load or has no entry, or whose class names another name or interface version is skipped with one
// line on stderr.
std::vector<LoadedClass> LoadBundles(const QString& folder, const tvx_host* host);

// The loaded class of that name; nullptr when none.
const tvx_principal_class* ClassNamed(const std::vector<LoadedClass>& classes, const QByteArray& name);

}  // namespace plugin_host
