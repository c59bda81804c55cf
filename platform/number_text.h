// Numbers read from the start of a text, as the property-list readers take them ("12abc" is 12, "abc" none).
#pragma once

#include <QString>
#include <QVariant>
#include <optional>

namespace platform {

// Leading blanks, an optional sign and the decimal digits that follow; none when there are no digits.
std::optional<qint64> leading_integer(const QString& text);
// The same for a decimal number with an optional fraction and exponent.
std::optional<double> leading_real(const QString& text);
// Whether the value is a number (booleans included), as a property list holds them.
bool is_number(const QVariant& value);

}  // namespace platform
