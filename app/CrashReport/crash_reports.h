// The crash report files of the application in the crash reports folder, and the start-up question whether one is
// newer than the last one offered. Main thread (the defaults are main-thread only).
#pragma once

#include <QString>
#include <cstdio>
#include <optional>

namespace platform {
class UserDefaults;
}

namespace app {

// The most of a report the window shows.
inline constexpr qint64 kMostReportBytes = 65536;

// The date text of a report file name: its second "_" part, when the name begins with "Tavrinolex", ends with
// ".crash" and has more than two "_" parts; none otherwise.
std::optional<QString> ReportDate(const QString& file_name);

// The path of the application's report with the greatest date text in `folder` (ties: the first in name order);
// none when there is none.
std::optional<QString> NewestReport(const QString& folder);

// HadCrashed: true, and the date stored as LastCrashDate, when the newest report in `folder` is newer than the
// stored LastCrashDate; when the folder holds no report of the application, LastCrashDate is removed.
bool HadCrashedIn(const QString& folder, platform::UserDefaults& defaults);

// ReadLastLog:buf:bufsize: reads the file from its start into the zeroed buffer, at most `size` bytes, and cuts the
// text at the first "Binary Images"; the number of bytes read, 0 without a buffer or a file.
size_t ReadLastLog(std::FILE* file, char* buffer, size_t size);

}  // namespace app
