// Process-wide helpers of the application shell: progress bars, the processor, the version text and private
// temporary files. The application folder and the typed dictionary reads are platform::NAppHelp's.
#pragma once

#include <QString>
#include <optional>

class QProgressBar;

namespace app {

// Puts the bar back to its start and shows it (a bar without a range shows its busy animation). Main thread.
void StartProgress(QProgressBar* bar);

// The machine field of uname() ("x86_64", "aarch64"), "?" when it cannot be read. Any thread.
QString GetProcessorArch();

// The first 6 characters of the application's level version, as the update check compares it.
QString GetJustVersion();

// Creates an empty file of mode 0600 named "Tvx_TEMP..." in the user's data folder of the bundle identifier (made when
// missing; the data folder itself when it cannot be; the private temporary folder when there is no data folder) and
// gives its path; none when no file can be made. The caller owns the file. Any thread.
std::optional<QString> MakeTempFileRef();

}  // namespace app
