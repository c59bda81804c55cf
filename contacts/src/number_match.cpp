/*
 * Reduces a dialled number to a comparison key and tests stored contact numbers against it. Both
 * sides lose control characters and pass through the same number correction before they are
 * compared, so formatting handled there does not prevent a match.
 */
#include "contacts/number_match.h"

#include "contacts/split_number.h"
#include "phone/corrected_number.h"

namespace contacts {

namespace {

bool HasAsciiLetter(const QString& text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
  });
}

bool TooLong(const QString& number) { return number.toUtf8().size() > kLongestNumber; }

}  // namespace

QString PlainText(const QString& text) {
  QString plain;
  plain.reserve(text.size());
  for (const QChar c : text) {
    if (c.category() != QChar::Other_Control) plain.append(c);
  }
  return plain;
}

std::optional<NumberKey> KeyForNumber(const QString& number, const platform::UserDefaults& defaults) {
  const QString plain = PlainText(number);
  if (plain.isEmpty() || TooLong(plain)) return std::nullopt;
  const bool textual = HasAsciiLetter(plain);
  QString key = phone::CorrectedNumber(plain, defaults);
  // An empty key must not get out: endsWith accepts an empty suffix, so it would match every
  // stored number.
  if (key.isEmpty()) return std::nullopt;
  const qsizetype length = key.size();
  // A corrected 0301234567 becomes the key 234567, which also matches a corrected 49301234567.
  // Five or six characters stay whole as a suffix; shorter or lettered keys must match exactly.
  if (!textual && length >= 7) key = key.right(6);
  return NumberKey{key, textual || length < 5};
}

bool NumberMatches(const NumberKey& key, const QString& stored, const platform::UserDefaults& defaults) {
  if (TooLong(stored)) return false;
  QString user;
  SplitNumber(PlainText(stored), &user, nullptr);
  const QString corrected = phone::CorrectedNumber(user, defaults);
  return key.exact ? corrected == key.key : corrected.endsWith(key.key);
}

}  // namespace contacts
