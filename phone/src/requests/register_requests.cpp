// NSIPCommands: the REGISTER of an account and its un-REGISTER.
#include <osipparser2/osip_parser.h>

#include <QThread>
#include <QtDebug>
#include <algorithm>

#include "phone/nsip_commands.h"
#include "requests/stack_lock.h"

namespace phone {

namespace {

constexpr int kDefaultPeriod = 1200;
constexpr int kLongestPeriod = 3600;
constexpr int kShortestPeriod = 80;
constexpr unsigned long kRebuildPauseMs = 2000;
constexpr const char* kAllow = "INVITE, ACK, CANCEL,  BYE, REFER, NOTIFY, MESSAGE, SUBSCRIBE, INFO";
constexpr const char* kTransportNames[] = {"UDP", "TCP", "TLS"};
// Lets SendRegister tell a lock it could not get, which it gives up on at once, from a failed
// build, which it tries again.
constexpr int kLockBusy = -1000;

// A new registration and its first REGISTER under the lock: its id, or negative.
int build_initial(const NServer& server, int period, osip_message_t** reg) {
  // Both byte arrays are named variables because the build call reads pointers into them.
  const QByteArray from = server.SipFormat().toUtf8();
  const QByteArray registrar = server.text("registrar").toUtf8();
  return sipua::sipua_register_build_initial_register(from.constData(), registrar.constData(), nullptr, period, reg);
}

// The From header takes over both strings and frees them with the message, so they must be
// allocated copies.
void add_endpoint_id(osip_message_t* reg) {
  osip_from_t* from = osip_message_get_from(reg);
  if (from != nullptr) osip_from_param_add(from, osip_strdup("epid"), osip_strdup(NSIPCommands::kEndpointId));
}

void replace_routes(osip_message_t* reg, const QString& route) {
  while (!osip_list_eol(&reg->routes, 0)) {
    // Removing an element from the list does not free it, so the route is fetched first and freed
    // afterwards. With an empty new route the REGISTER ends up with no Route at all.
    auto* old = static_cast<osip_route_t*>(osip_list_get(&reg->routes, 0));
    osip_list_remove(&reg->routes, 0);
    osip_route_free(old);
  }
  if (!route.isEmpty()) osip_message_set_route(reg, route.toUtf8().constData());
}

// The application's headers, transport and route on a built REGISTER (lock held).
void complete_register(osip_message_t* reg, const NServer& server) {
  const qint64 protocol = server.number("protocol");
  if (protocol == 2) {
    sipua::sipua_tls_ctx empty{};
    sipua::sipua_set_tls_ctx(&empty);
    add_endpoint_id(reg);
  }
  // The protocol number is an index into the names, and a value outside 0 to 2 falls back to UDP.
  sipua::sipua_transport_set(reg, kTransportNames[protocol >= 0 && protocol <= 2 ? protocol : 0]);
  osip_message_set_supported(reg, "100rel");
  osip_message_set_supported(reg, "path");
  osip_message_set_allow(reg, kAllow);
  replace_routes(reg, server.text("dnsRoute"));
}

// One whole build and send under the lock: the registration id, a negative build result, or kLockBusy.
int register_once(const NServer& server, int period) {
  // The lock lives only for this one attempt, so it is not held during the pause SendRegister
  // makes between two attempts.
  StackLock lock(StackLock::kRequestTries);
  if (!lock.held()) return kLockBusy;
  osip_message_t* reg = nullptr;
  const int rid = build_initial(server, period, &reg);
  // Must come before complete_register, which uses the message without testing it for null.
  if (rid < 0) return rid;
  complete_register(reg, server);
  sipua::sipua_set_min_expire_for(rid, period);
  sipua::sipua_register_send_register(rid, reg);
  return rid;
}

}  // namespace

// An unset (0) expiry gives 1200; others are clamped, so 30 becomes 80 and 7200 becomes 3600.
int register_period(const NServer& server) {
  const int expired = static_cast<int>(server.number("expired"));
  if (expired == 0) return kDefaultPeriod;
  return std::clamp(expired, kShortestPeriod, kLongestPeriod);
}

// Blocks the calling thread for two seconds when the first build fails, then tries once more.
// Failures of either kind come out as -1, so a result of zero or more is a registration id.
int NSIPCommands::SendRegister(const NServer& server) {
  const int period = register_period(server);
  int rid = register_once(server, period);
  if (rid == kLockBusy) return -1;
  if (rid < 0) {
    QThread::msleep(kRebuildPauseMs);
    rid = register_once(server, period);
  }
  return rid < 0 ? -1 : rid;
}

void NSIPCommands::UnRegister(const ServerPtr& server) {
  // Runs ahead of the checks below, so it is also called for a null or logged-out account.
  PublishMyself(nullptr, server, true);
  if (server == nullptr || !server->IsLogged() || server->number("regId") < 0) return;
  StopSubscribesForServer(server);
  const int rid = static_cast<int>(server->number("regId"));
  StackLock lock(StackLock::kUnregisterTries);
  if (!lock.held()) return;
  osip_message_t* reg = nullptr;
  // An expiry of 0 is how SIP removes a binding. The existing registration id is used again, so
  // the request ends that registration instead of starting a new one.
  const int built = sipua::sipua_register_build_register(rid, 0, &reg);
  if (built != 0) {
    qInfo("Registration id not found (%d)", built);
    return;
  }
  sipua::sipua_register_send_register(rid, reg);
}

}  // namespace phone
