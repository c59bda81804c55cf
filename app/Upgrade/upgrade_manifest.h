// The update manifest "currver.mf" ("version:file name"), the version comparison and the six-day check interval.
// Pure functions, any thread.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace upgrade {

// The most the manifest buffer and its two fields hold.
inline constexpr qsizetype kManifestBytes = 1023;
inline constexpr qsizetype kVersionChars = 11;
inline constexpr qsizetype kFileNameChars = 255;
// The least age of the last check for an automatic one: six days.
inline constexpr qint64 kCheckIntervalSeconds = 518400;

struct Manifest {
  QString version;    // at most 11 characters
  QString file_name;  // at most 255 characters
};

// Splits the first line of the first 1,023 bytes at colons (runs of colons count as one, leading ones are skipped);
// none when the version or the file name is missing.
std::optional<Manifest> ParseManifest(const QByteArray& contents);

// The longest leading decimal number of the text ("1.2107b" gives 1.2107), 0 when there is none.
double VersionNumber(const QString& text);

// Whether the manifest's version is strictly greater than the running one, both read as decimal numbers (so 1.10
// is below 1.9).
bool IsNewerVersion(const QString& offered, const QString& running);

// Whether the name can be put into a folder as it stands: not empty, no "/", no NUL, not "." or "..", no leading ".".
bool IsPlainFileName(const QString& name);

// Whether an automatic check is due: no last check, or one at least six days before `now`.
bool TimeToCheck(const std::optional<QDateTime>& last_check, const QDateTime& now);

}  // namespace upgrade
