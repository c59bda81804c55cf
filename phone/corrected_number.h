// Number correction of the call line (NLine's class functions): the normalised form numbers are compared in.
// Main thread (reads the user defaults).
#pragma once

#include <QString>

namespace platform {
class UserDefaults;
}

namespace phone {

// With `convert`, a leading "+" becomes `abConvStr` while `abConv` is on. A text with an ASCII letter only loses its
// blanks; any other loses its punctuation and blanks (full stops after the first "@" stay).
QString CorrectedNumber(const QString& text, bool convert, const platform::UserDefaults& defaults);
// The same with convert.
QString CorrectedNumber(const QString& text, const platform::UserDefaults& defaults);

}  // namespace phone
