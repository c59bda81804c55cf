/*
 * Tests the size in bytes, then the decoded characters; a bound of 16 admits at most 15 bytes,
 * leaving one for the terminator.
 */
#include "plugins/kit/dialable_number.h"

#include <QString>

namespace plugin_kit {

bool IsDialableNumber(const QByteArray& number, int bound) {
  if (number.isEmpty() || number.size() >= bound) return false;
  for (const QChar character : QString::fromUtf8(number))
    if (character.category() == QChar::Other_Control) return false;
  return true;
}

}  // namespace plugin_kit
