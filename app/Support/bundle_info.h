// The application folder's description, Contents/Info.json: its bundle identifier, name and level version, written
// by the build. Any thread.
#pragma once

#include <QString>
#include <optional>

namespace app {

struct BundleInfo {
  QString identifier;     // "CFBundleIdentifier"
  QString name;           // "CFBundleName"
  QString level_version;  // "CFBundleLevelVersion"
};

// The description of the application folder; none when the file is missing or is not a JSON object.
std::optional<BundleInfo> ReadBundleInfo(const QString& application_folder);

// The running application's level version: its folder's, else the version it was built as.
QString BundleLevelVersion();

}  // namespace app
