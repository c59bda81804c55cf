// Installing an update package over the running application folder: a `.tar.xz` of the folder "Tavrinolex/", with
// its detached Ed25519 signature beside it (the package's path plus ".sig").
//
// Blocking, main thread (it runs tar and waits for it); the caller shows its progress meanwhile.
#pragma once

#include <QByteArray>
#include <QString>

namespace upgrade {

// The project's update-signing public key (PEM), the default of the setting "updateKey".
QByteArray BuiltInUpdateKey();

// Whether `signature` is a valid Ed25519 signature of `data` under the PEM public key; false for any other key type.
bool SignatureIsValid(const QByteArray& data, const QByteArray& signature, const QByteArray& public_key_pem);
// The same for the bytes of the file at `path`; false when it cannot be read whole.
bool FileSignatureIsValid(const QString& path, const QByteArray& signature, const QByteArray& public_key_pem);

struct InstallResult {
  bool installed = false;
  QString reason;  // why not, for the log
};

// Checks the signature of the package's bytes, unpacks those same bytes with tar into a fresh private folder beside
// `application_folder`, checks that it holds "Tavrinolex/" with this bundle identifier and the program, and swaps it
// into the place of `application_folder` in one rename; the old folder is removed after. On any failure the running
// folder is left as it was and the private folder is removed.
InstallResult AutoInstall(const QString& package, const QByteArray& public_key_pem, const QString& application_folder);

}  // namespace upgrade
