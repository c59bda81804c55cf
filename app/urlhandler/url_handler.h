// Making a program the default handler of a URL scheme: the line x-scheme-handler/<scheme>=<bundle identifier>.desktop
// in the [Default Applications] group of $XDG_CONFIG_HOME/mimeapps.list, every other line and group kept, the file
// replaced at once (never torn). Failures are written to the standard error stream.
//
// Threads: any, one at a time; plain file work with no state of its own. Nothing handed out is owned elsewhere.
#pragma once

#include <QString>
#include <cstddef>

namespace urlhandler {

// Results of urlh_handler_set.
inline constexpr int kHandlerSet = 0;
inline constexpr int kBadScheme = 1;
inline constexpr int kBadIdentifierOrRefused = 2;

// The scheme without ":"; 1 when it is null, empty or not a URL scheme, 2 when the identifier is unusable as a
// desktop-entry name or the file cannot be written, else 0.
int urlh_handler_set(const char* bundle_id, const char* scheme);

// Writes the scheme's default; 0 or the error of the refused read or write (also written to stderr).
int set_url_handler(const QString& bundle_id, const QString& scheme);

// UTF-8 text to a string and back; 0, or -1 (and a line on stderr) for a null or unconvertible text. cf2c cuts at a
// whole character within `size` bytes, the NUL included.
int c2cf(const char* text, QString* out);
int cf2c(const QString* text, char* buffer, std::size_t size);

// Whether these can be written as they stand (a URL scheme; the name of a desktop entry without ".desktop").
bool IsUrlScheme(const QString& scheme);
bool IsDesktopEntryName(const QString& bundle_id);

// Sets verbose mode: a line on stdout before each setting. Off unless asked.
void SetVerbose(bool verbose);

}  // namespace urlhandler
