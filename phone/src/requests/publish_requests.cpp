// NSIPCommands: the user's presence published to the account's server (PUBLISH with a PIDF document).
#include <osipparser2/osip_parser.h>

#include "bodies/presence_bodies.h"
#include "engine/media/settings/setting_keys.h"
#include "phone/nsip_commands.h"
#include "platform/main_thread.h"
#include "requests/request_context.h"
#include "requests/request_settings.h"
#include "requests/stack_lock.h"

namespace phone {

namespace {

constexpr int kOnline = 2;
constexpr const char* kPublishExpires = "600";

// "sip:user@host:port" from the REGISTER's first Contact (user, port) and first Via (host); null when one is
// missing.
QString publication_contact(const osip_message_t* reg) {
  auto* contact = static_cast<osip_contact_t*>(osip_list_get(&reg->contacts, 0));
  auto* via = static_cast<osip_via_t*>(osip_list_get(&reg->vias, 0));
  if (contact == nullptr || contact->url == nullptr || contact->url->username == nullptr ||
      contact->url->port == nullptr || via == nullptr || via->host == nullptr)
    return {};
  return QStringLiteral("sip:%1@%2:%3")
      .arg(QString::fromUtf8(contact->url->username), QString::fromUtf8(via->host),
           QString::fromUtf8(contact->url->port));
}

// The PIDF entity: the account's address without a display name, which would not fit an XML attribute.
QString entity_of(const NServer& server) {
  return QStringLiteral("sip:%1@%2").arg(server.text("user"), server.text("address").section(QLatin1Char(':'), 0, 0));
}

void replace_contact(osip_message_t* publish, const QString& contact) {
  while (!osip_list_eol(&publish->contacts, 0)) {
    auto* old = static_cast<osip_contact_t*>(osip_list_get(&publish->contacts, 0));
    osip_list_remove(&publish->contacts, 0);
    osip_contact_free(old);
  }
  osip_message_set_contact(publish, contact.toUtf8().constData());
}

// Builds and sends the PUBLISH under the lock: true when it was handed to the stack.
bool send_publish(const NServer& server, const QString& contact, int state, bool close) {
  StackLock lock(StackLock::kPresenceTries);
  if (!lock.held()) return false;
  const QByteArray address = server.SipFormat().toUtf8();
  const QByteArray body = pidf_publish_body(entity_of(server), state, close);
  osip_message_t* publish = nullptr;
  if (sipua::sipua_build_publish(&publish, address.constData(), address.constData(), nullptr, "presence",
                                 kPublishExpires, "application/pidf+xml", body.constData()) != 0)
    return false;
  replace_contact(publish, contact);
  add_account_port(publish, server);
  add_account_route(publish, server);
  sipua::sipua_publish(publish, address.constData());
  return true;
}

void cancel_republication(const NServer& server) {
  if (platform::QtMainThread* main_thread = request_main_thread()) main_thread->cancel_delayed_for(&server);
}

void end_publication(NServer& server) {
  cancel_republication(server);
  server.setValue(QString(), QStringLiteral("pContact"));
  server.setValue(QString(), QStringLiteral("publishSent"));
}

}  // namespace

void NSIPCommands::PublishMyself(const osip_message_t* message, const ServerPtr& server, int state, bool close) {
  if (server == nullptr) return;
  const QString stored = server->text("pContact");
  // The log-out ends the publication also when its closing PUBLISH cannot leave: no re-publication, and the next
  // registration publishes afresh.
  if (close) end_publication(*server);
  if (!request_setting(setting::kAdvSendPub)) return;
  QString contact = stored;
  if (message != nullptr) {
    contact = publication_contact(message);
    if (contact.isEmpty() || contact == stored) return;
  }
  if (contact.isEmpty() || !send_publish(*server, contact, state, close)) return;
  // Stored only once sent: a contact kept from a PUBLISH that never left would stop the next registration's one.
  server->setValue(close ? QString() : contact, QStringLiteral("pContact"));
  server->setValue(close ? QString() : QStringLiteral("Y"), QStringLiteral("publishSent"));
  cancel_republication(*server);
}

void NSIPCommands::PublishMyself(const osip_message_t* message, const ServerPtr& server, bool close) {
  PublishMyself(message, server, kOnline, close);
}

void NSIPCommands::PublishMyselfForServer(const ServerPtr& server) {
  // A registration that failed or ended since leaves nothing to announce.
  if (server == nullptr || !server->IsLogged()) return;
  PublishMyself(nullptr, server, kOnline, false);
}

}  // namespace phone
