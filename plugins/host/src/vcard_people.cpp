/*
 * Cuts a vCard file into cards, reads each through EContact into a Person, and answers the
 * plug-ins' questions about it. The C callbacks receive the tvx_person base and cast it back to
 * the Person that holds the data. A value's index in `phones` is also the index in its identifier,
 * so changing the order or dropping a value changes what an identifier names.
 */
#include "vcard_people.h"

#include <libebook-contacts/libebook-contacts.h>

#include <QFile>
#include <QRegularExpression>
#include <cstdio>
#include <memory>

namespace plugin_host {

namespace {

// The cast is not checked at run time: the record must be the base of a Person, never a bare
// tvx_person.
const Person& person_of(const tvx_person* person) { return *static_cast<const Person*>(person); }

int phone_count(const tvx_person* person) { return static_cast<int>(person_of(person).phones.size()); }

const char* phone_value_at(const tvx_person* person, int index) {
  const Person& owner = person_of(person);
  if (index < 0 || static_cast<size_t>(index) >= owner.phones.size()) return nullptr;
  return owner.phones[static_cast<size_t>(index)].constData();
}

int phone_index_for_identifier(const tvx_person* person, const char* identifier) {
  const Person& owner = person_of(person);
  for (size_t index = 0; index < owner.phones.size(); ++index)
    if (owner.identifier_at(index) == identifier) return static_cast<int>(index);
  return -1;
}

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

Person person_from_card(const QByteArray& card, size_t position) {
  Person person;
  std::unique_ptr<EContact, GObjectUnref> contact(e_contact_new_from_vcard(card.constData()));
  const auto* uid = static_cast<const char*>(e_contact_get_const(contact.get(), E_CONTACT_UID));
  // The position counts from 0, so a second card without a UID, or with an empty one, gets "1".
  person.uid = uid != nullptr && *uid != '\0' ? QByteArray(uid) : QByteArray::number(static_cast<qulonglong>(position));
  person.name = QString::fromUtf8(static_cast<const char*>(e_contact_get_const(contact.get(), E_CONTACT_FULL_NAME)));
  // Walking the raw attributes keeps TEL and X-SIP values mixed in card order. An empty value
  // takes no index: of three TEL lines with the middle one empty, the last gets index 1.
  for (GList* item = e_vcard_get_attributes(E_VCARD(contact.get())); item != nullptr; item = item->next) {
    auto* attribute = static_cast<EVCardAttribute*>(item->data);
    const char* name = e_vcard_attribute_get_name(attribute);
    if (g_ascii_strcasecmp(name, EVC_TEL) != 0 && g_ascii_strcasecmp(name, EVC_X_SIP) != 0) continue;
    // The value is a newly allocated string, so it is freed here after the copy; the UID and name
    // above stay the contact's own.
    std::unique_ptr<char, decltype(&g_free)> value(e_vcard_attribute_get_value(attribute), g_free);
    if (value != nullptr && *value != '\0') person.phones.emplace_back(value.get());
  }
  return person;
}

}  // namespace

Person::Person() {
  // The qualified name is needed because the member hides the function of the same name. The
  // functions find their data through the argument, so a copied Person works with the copied
  // pointers.
  this->phone_count = plugin_host::phone_count;
  this->phone_value_at = plugin_host::phone_value_at;
  this->phone_index_for_identifier = plugin_host::phone_index_for_identifier;
}

QByteArray Person::identifier_at(size_t index) const {
  return uid + ':' + QByteArray::number(static_cast<qulonglong>(index));
}

std::vector<Person> ReadVCardFile(const QString& path) {
  std::vector<Person> persons;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "tvx-addressbook-host: cannot read %s\n", qPrintable(path));
    return persons;
  }
  // EContact reads one card; the file holds them one after the other.
  const QString text = QString::fromUtf8(file.readAll());
  // The lazy middle part ends a match at the first END line, so that two cards do not become one.
  // The optional \r accepts CRLF files; text between cards is passed over.
  static const QRegularExpression kCard(QStringLiteral("^BEGIN:VCARD\\r?$.*?^END:VCARD\\r?$"),
                                        QRegularExpression::MultilineOption |
                                            QRegularExpression::DotMatchesEverythingOption |
                                            QRegularExpression::CaseInsensitiveOption);
  for (QRegularExpressionMatchIterator cards = kCard.globalMatch(text); cards.hasNext();)
    persons.push_back(person_from_card(cards.next().captured().toUtf8(), persons.size()));
  return persons;
}

}  // namespace plugin_host
