// upgrade_install_tool <package> <public key PEM file> <application folder>: installs the package as the update does
// and exits with 0 when it was installed, 1 when it was refused (the reason on stderr), 2 on a usage error.
#include <QCoreApplication>
#include <QFile>
#include <cstdio>

#include "app/Upgrade/package_install.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: upgrade_install_tool package key.pem application-folder\n");
    return 2;
  }
  QFile key(QString::fromLocal8Bit(argv[2]));
  if (!key.open(QIODevice::ReadOnly)) return 2;
  const upgrade::InstallResult result =
      upgrade::AutoInstall(QString::fromLocal8Bit(argv[1]), key.readAll(), QString::fromLocal8Bit(argv[3]));
  if (!result.installed) std::fprintf(stderr, "%s\n", qPrintable(result.reason));
  return result.installed ? 0 : 1;
}
