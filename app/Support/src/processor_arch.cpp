// The processor architecture for the crash report, read from the kernel rather than from a shell command.
#include <sys/utsname.h>

#include "app/Support/app_help.h"

namespace app {

QString GetProcessorArch() {
  utsname names{};
  if (uname(&names) != 0 || names.machine[0] == '\0') {
    return QStringLiteral("?");
  }
  return QString::fromLocal8Bit(names.machine);
}

}  // namespace app
