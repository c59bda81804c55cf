// Finding the newest crash report by the date part of its name.
#include "app/CrashReport/crash_reports.h"

#include <QDir>
#include <cstring>

#include "platform/user_defaults.h"

namespace app {

namespace {

// Picks the newest crash report by the date text in its file name, not by the file's own times,
// and keeps in the defaults the date last reported. NewestReport and HadCrashedIn share the folder
// scan in newest_in; HadCrashedIn then compares the result with the stored LastCrashDate.
// ReadLastLog stands apart and works on a file its caller has opened.
const QString kLastCrashDate = QStringLiteral("LastCrashDate");

struct Newest {
  QString path;
  QString date;
};

std::optional<Newest> newest_in(const QString& folder) {
  std::optional<Newest> newest;
  const QDir listing(folder);
  for (const QString& name : listing.entryList(QDir::Files, QDir::Name)) {
    std::optional<QString> date = ReportDate(name);
    // Zero-padded dates from year to second sort as text. The strict comparison keeps the first
    // name when two dates are equal.
    if (date && (!newest || *date > newest->date)) newest = Newest{listing.filePath(name), *date};
  }
  return newest;
}

}  // namespace

std::optional<QString> ReportDate(const QString& file_name) {
  if (!file_name.startsWith(QLatin1String("Tavrinolex")) || !file_name.endsWith(QLatin1String(".crash")))
    return std::nullopt;
  const QStringList parts = file_name.split(QLatin1Char('_'));
  // A "_" in the host only adds parts: "Tavrinolex_2024-01-02-030405_my_pc.crash" gives four, and
  // parts[1] is still the date.
  if (parts.size() <= 2) return std::nullopt;
  return parts[1];
}

std::optional<QString> NewestReport(const QString& folder) {
  std::optional<Newest> newest = newest_in(folder);
  if (!newest) return std::nullopt;
  return newest->path;
}

bool HadCrashedIn(const QString& folder, platform::UserDefaults& defaults) {
  std::optional<Newest> newest = newest_in(folder);
  if (!newest) {
    defaults.remove(kLastCrashDate);
    return false;
  }
  // An absent date is older than any.
  if (defaults.has_stored(kLastCrashDate) && newest->date <= defaults.string(kLastCrashDate)) return false;
  // Asking marks the report as seen: a second call gives false until a newer one appears.
  defaults.set(kLastCrashDate, newest->date);
  return true;
}

size_t ReadLastLog(std::FILE* file, char* buffer, size_t size) {
  if (file == nullptr || buffer == nullptr) return 0;
  std::memset(buffer, 0, size);
  std::rewind(file);
  size_t got = std::fread(buffer, 1, size, file);
  if (got == 0) return 0;
  const char kImages[] = "Binary Images";
  // memmem: the report may hold NUL bytes before the section.
  if (void* found = ::memmem(buffer, got, kImages, sizeof kImages - 1))
    std::memset(found, 0, got - static_cast<size_t>(static_cast<char*>(found) - buffer));
  // The count still includes the bytes zeroed after the cut, so take the text's length from its
  // first NUL.
  return got;
}

}  // namespace app
