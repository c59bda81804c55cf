// NAppHelp: the application folder and typed reads from stored dictionaries.
#pragma once

#include <QString>
#include <QVariantMap>
#include <string>

#include "engine/media/sound/sound_host.h"

namespace platform {

class NAppHelp final : public media::SystemPath {
 public:
  // The folder of the running program (the application folder holds it at its root).
  NAppHelp();
  // A given application folder (tests, the build tree).
  explicit NAppHelp(QString folder);

  // The application folder, laid out as Contents/Resources/...; empty when longer than 1024 bytes. Any thread.
  std::string GetMySystemPath() const override;

  // The integer of the value under `key` when it is a number, else `def`.
  static qint64 GetIntFromPrefsOrSetDef(const QVariantMap& prefs, const QString& key, qint64 def);

 private:
  QString folder_;
};

}  // namespace platform
