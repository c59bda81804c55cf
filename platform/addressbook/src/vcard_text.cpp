// The reader and the writer over a vCard text.
#include "platform/addressbook/vcard_text.h"

#include "vcard_reader.h"
#include "vcard_writer.h"

namespace addressbook {

// Only the pointer is passed on, so the text ends at its first NUL byte.
PersonRecord ReadVCard(const QByteArray& vcard) {
  const GObjectPtr<EContact> contact(e_contact_new_from_vcard(vcard.constData()));
  return ReadPerson(contact.get());
}

QByteArray WriteVCard(const PersonRecord& record, bool with_photo, const QByteArray& stored) {
  const GObjectPtr<EContact> contact(stored.isEmpty() ? e_contact_new() : e_contact_new_from_vcard(stored.constData()));
  WritePerson(record, with_photo, contact.get());
  // The returned text is ours to free; the QByteArray takes a copy first. The output is vCard 3.0
  // whatever version `stored` had.
  gchar* text = e_vcard_to_string(E_VCARD(contact.get()), EVC_FORMAT_VCARD_30);
  QByteArray result(text);
  g_free(text);
  return result;
}

}  // namespace addressbook
