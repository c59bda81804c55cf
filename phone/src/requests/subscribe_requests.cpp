// NSIPCommands: the SUBSCRIBEs to the account's voicemail and to its contacts' presence, their end, and the
// contacts whose servers refused them.
#include <osipparser2/osip_parser.h>

#include <QList>

#include "engine/calls/presence.h"
#include "phone/nsip_commands.h"
#include "requests/request_context.h"
#include "requests/stack_lock.h"

namespace phone {

namespace {

// Addresses whose contacts have already been subscribed to. An address stays until
// StopSubscribesForServer removes it, which is what allows an unforced StartSubscribe to run
// again.
QStringList gSubscribedServers;         // main thread only
QList<QVariantMap> sNotSupportedUsers;  // main thread only

// The lookup compares whole maps, so both sides have to be built by NotSupportedUser.
bool not_supported(const QString& user, const QString& server) {
  return sNotSupportedUsers.contains(NSIPCommands::NotSupportedUser(user, server));
}

// The parts in which the voicemail and presence subscriptions differ; expires is in seconds.
struct Package {
  const char* event;
  int expires;
  const char* accept;  // null for none
};
constexpr Package kVoicemail{"message-summary", 300, nullptr};
constexpr Package kPresence{"presence", 900, "application/pidf+xml"};

// Builds and sends one SUBSCRIBE with the lock held.
void subscribe_locked(const QString& to, const NServer& server, const Package& package) {
  const QByteArray to_text = to.toUtf8();
  const QByteArray from = server.SipFormat().toUtf8();
  osip_message_t* subscribe = nullptr;
  if (sipua::sipua_subscribe_build_initial_request(&subscribe, to_text.constData(), from.constData(), nullptr,
                                                   package.event, package.expires) != 0)
    return;
  if (package.accept != nullptr) osip_message_set_accept(subscribe, package.accept);
  // The headers have to be added between build and send, while the request still belongs to this
  // function.
  add_account_port(subscribe, server);
  add_account_route(subscribe, server);
  NSIPCommands::SetHostInMessage(subscribe, server);
  sipua::sipua_subscribe_send_initial_request(subscribe);
}

// An address that carries a port keeps it: user 200 at host:5070 gives sip:200@host:5070.
QString presence_uri(const QString& user, const NServer& server) {
  return QStringLiteral("sip:%1@%2").arg(user, server.text("address"));
}

}  // namespace

QVariantMap NSIPCommands::NotSupportedUser(const QString& user, const QString& server) {
  return {{QStringLiteral("user"), user}, {QStringLiteral("server"), server}};
}

// Duplicates are refused, so each pair is held once. Entries are not removed again here, and both
// StartSubscribe forms skip them.
void NSIPCommands::AddToNotSupportedUser(const QString& user, const QString& server) {
  if (user.isEmpty() || server.isEmpty() || not_supported(user, server)) return;
  sNotSupportedUsers.append(NotSupportedUser(user, server));
}

void NSIPCommands::StopSubscribesForServer(const ServerPtr& server) {
  if (server == nullptr) return;
  const QString address = server->text("address");
  if (address.isEmpty()) return;
  gSubscribedServers.removeAll(address);
  engine::jsubscription_close_all(address.toUtf8().constData());
}

// The account subscribes to its own address. Nothing is recorded in gSubscribedServers, so each
// call sends a new SUBSCRIBE if it gets the lock.
void NSIPCommands::StartSubscribeVoiceMailForServer(const ServerPtr& server) {
  if (server == nullptr) return;
  StackLock lock(StackLock::kPresenceTries);
  if (lock.held()) subscribe_locked(server->SipFormat(), *server, kVoicemail);
}

// Without force, an address is served once. It is recorded before the first send, so a run broken
// off by a busy stack is taken up again only by a forced call or after StopSubscribesForServer.
void NSIPCommands::StartSubscribe(const QStringList& users, const ServerPtr& server, bool force) {
  if (users.isEmpty() || server == nullptr) return;
  const QString address = server->text("address");
  if (!force) {
    if (gSubscribedServers.contains(address)) return;
    gSubscribedServers.append(address);
  }
  for (const QString& user : users) {
    if (not_supported(user, address)) continue;
    // Taken anew for each user, so other threads can reach the stack between two requests. Five
    // tries mean a wait of at most (5 - 1) * 30 = 120 ms.
    StackLock lock(StackLock::kPresenceTries);
    // A busy stack abandons the remaining users; the 60 s timer asks for them again.
    if (!lock.held()) return;
    subscribe_locked(presence_uri(user, *server), *server, kPresence);
  }
}

// Serves a single user without looking at or changing gSubscribedServers. An address that matches
// no logged-in account sends nothing.
void NSIPCommands::StartSubscribe(const QString& user, const QString& server) {
  if (not_supported(user, server)) return;
  const ServerList logged = request_logged_accounts();
  const qsizetype index = indexOfObject(logged, QVariant(server));
  if (index < 0) return;
  StackLock lock(StackLock::kPresenceTries);
  if (lock.held()) subscribe_locked(presence_uri(user, *logged[index]), *logged[index], kPresence);
}

}  // namespace phone
