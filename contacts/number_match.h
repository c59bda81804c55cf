// How a caller's number is compared with a contact's: the key of the caller's number and the test of a contact's
// corrected user part against it. Pure functions over the settings' number correction; main thread.
#pragma once

#include <QString>
#include <optional>

namespace platform {
class UserDefaults;
}

namespace contacts {

// Numbers longer than this (in UTF-8 bytes) are peer junk: they match nothing.
inline constexpr qsizetype kLongestNumber = 256;

struct NumberKey {
  QString key;
  // Compared by equality (a name, or a short number) rather than by the key's ending.
  bool exact = false;
};

// The key of a number: its corrected form, cut to the last 6 characters for a number of 7 or more without letters.
// Control characters are dropped first; none for a null, empty or over-long number.
std::optional<NumberKey> KeyForNumber(const QString& number, const platform::UserDefaults& defaults);

// Whether a contact's stored number (its user part, corrected) matches the key.
bool NumberMatches(const NumberKey& key, const QString& stored, const platform::UserDefaults& defaults);

// Peer text without its control characters.
QString PlainText(const QString& text);

}  // namespace contacts
