// Number correction: the normalised form of a typed or received number.
#include "phone/corrected_number.h"

#include "engine/media/settings/setting_keys.h"
#include "platform/user_defaults.h"

namespace phone {
namespace {

// Normalises a number in two steps: a leading "+" may give way to the configured replacement, then
// separators are removed. A text with an ASCII letter loses only its spaces, any other text loses
// this whole set. "+", "*", "#" and "@" are not in it and stay.
const QString kPunctuation = QStringLiteral("!\"$%&`'(),-./:;<>=?[]^_{}|\\ ");

bool has_ascii_letter(const QString& text) {
  for (const QChar c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  }
  return false;
}

QString without_punctuation(const QString& text) {
  QString kept;
  bool after_at = false;
  for (const QChar c : text) {
    if (c == '@') after_at = true;
    if (kPunctuation.contains(c) && !(after_at && c == '.')) continue;
    kept.append(c);
  }
  return kept;
}

}  // namespace

QString CorrectedNumber(const QString& text, bool convert, const platform::UserDefaults& defaults) {
  if (text.isEmpty()) return text;
  QString number = text;
  const QString replacement = defaults.string(setting::kAbConvStr);
  // With the replacement "00", "+49 30" becomes "0049 30" and finally "004930"; a lone "+" stays.
  if (convert && defaults.boolean(setting::kAbConv) && number.size() > 1 && number.startsWith('+') &&
      !replacement.isEmpty()) {
    number = replacement + number.mid(1);
  }
  if (has_ascii_letter(number)) return number.remove(' ');
  return without_punctuation(number);
}

QString CorrectedNumber(const QString& text, const platform::UserDefaults& defaults) {
  return CorrectedNumber(text, true, defaults);
}

}  // namespace phone
