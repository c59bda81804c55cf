// The bundle a plug-in's library was loaded from, found by dladdr, and what lies in its Resources folder.
//
// Threads: any; plain file work.
#pragma once

#include <QString>

namespace plugin_kit {

// The bundle folder ("<Name>.bundle") that holds the library containing `address` as Contents/Linux/<Name>.so, as
// the loader named it (a symbolic link is not resolved); empty when the library lies elsewhere.
QString BundleOf(const void* address);

// <bundle>/Contents/Resources/<name>
QString ResourcePath(const QString& bundle, const QString& name);

// The text of `key` in the bundle's key table, Contents/Resources/Localizable.json (a JSON object of texts); empty
// when the table or the key is missing.
QString LocalizedText(const QString& bundle, const QString& key);

}  // namespace plugin_kit
