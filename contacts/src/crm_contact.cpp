/*
 * Finds the CRM contact for a number once both sides are corrected alike. An exact match returns
 * at once; failing that, the last phone ending in the key wins. With the key 1234, a phone 5551234
 * counts only if no phone is exactly 1234.
 */
#include "contacts/crm_contact.h"

#include "contacts/number_match.h"
#include "phone/corrected_number.h"

namespace contacts {

QString CrmNameForNumber(const QList<CrmContact>& contacts, const QString& number,
                         const platform::UserDefaults& defaults) {
  const QString key = phone::CorrectedNumber(PlainText(number), defaults);
  if (key.isEmpty() || key.toUtf8().size() > kLongestNumber) return {};
  QString ending;
  for (const CrmContact& contact : contacts) {
    for (const QString& phone : contact.phones) {
      const QString corrected = phone::CorrectedNumber(PlainText(phone), defaults);
      if (corrected == key) return contact.name;
      if (corrected.endsWith(key)) ending = contact.name;
    }
  }
  return ending;
}

}  // namespace contacts
