// The own card: looked up by the GSettings key, read from the built-in book, never made.
#include "platform/addressbook/own_card.h"

#include "ebook.h"
#include "log.h"
#include "session_bus.h"
#include "vcard_reader.h"

namespace addressbook {
namespace {

constexpr char kSchema[] = "org.gnome.evolution-data-server.addressbook";
constexpr char kSelfKey[] = "self-contact-uid";

// The UID the settings name; empty without the schema (g_settings_new would abort) or its key.
QString SelfContactUid() {
  // The default source is borrowed and needs no unref, while the schema looked up from it is a
  // reference that this function has to release.
  GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
  if (schemas == nullptr) return {};
  // TRUE makes the lookup go on into the parent sources, so a schema installed in any of the usual
  // data directories is found.
  GSettingsSchema* schema = g_settings_schema_source_lookup(schemas, kSchema, TRUE);
  if (schema == nullptr) return {};
  const bool has_key = g_settings_schema_has_key(schema, kSelfKey) != FALSE;
  g_settings_schema_unref(schema);
  if (!has_key) return {};
  const GObjectPtr<GSettings> settings(g_settings_new(kSchema));
  gchar* uid = g_settings_get_string(settings.get(), kSelfKey);
  QString result = QString::fromUtf8(uid);
  g_free(uid);
  return result;
}

}  // namespace

QString OwnCardEmail() {
  if (!SessionBusSet()) return {};
  const QString uid = SelfContactUid();
  if (uid.isEmpty()) return {};
  GError* raw = nullptr;
  const GObjectPtr<ESourceRegistry> registry(e_source_registry_new_sync(nullptr, &raw));
  ErrorPtr error(raw);
  if (!registry) return {};
  const GObjectPtr<ESource> source(e_source_registry_ref_builtin_address_book(registry.get()));
  // GLib wants the error slot null on entry. It is null here because a failed registry call has
  // already returned, and the same holds for the contact call further down. The timeout of
  // (guint32)-1 asks not to wait for the backend to reach its data store.
  const GObjectPtr<EClient> client(e_book_client_connect_sync(source.get(), static_cast<guint32>(-1), nullptr, &raw));
  error.reset(raw);
  if (!client) {
    qCWarning(lcAddressBook) << "the built-in address book does not open:" << ErrorText(error.get());
    return {};
  }
  EContact* raw_contact = nullptr;
  e_book_client_get_contact_sync(E_BOOK_CLIENT(client.get()), uid.toUtf8().constData(), &raw_contact, nullptr, &raw);
  // Still null when the lookup failed, so a UID that no longer names a contact gives an empty
  // address without a log line.
  const GObjectPtr<EContact> contact(raw_contact);
  error.reset(raw);
  if (!contact) return {};
  return ReadPerson(contact.get()).preferred_email;
}

}  // namespace addressbook
