/*
 * Scans the raw arguments by hand, because the choice between a plain and a widget application
 * falls before Qt has an object to parse them with.
 */
#include "host_application.h"

#include <QApplication>
#include <cstring>

namespace plugin_host {

bool BatchMode(int argc, char** argv) {
  // Index 0 is skipped: it holds the program's own name.
  for (int index = 1; index < argc; ++index)
    if (std::strcmp(argv[index], "--batch") == 0) return true;
  return false;
}

std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv, const char* name) {
  const bool batch = BatchMode(argc, argv);
  std::unique_ptr<QCoreApplication> application =
      batch ? std::make_unique<QCoreApplication>(argc, argv) : std::make_unique<QApplication>(argc, argv);
  QCoreApplication::setApplicationName(QString::fromLatin1(name));
  return application;
}

}  // namespace plugin_host
