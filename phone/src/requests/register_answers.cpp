// NSIPCommands: what the request layer reads from registration answers (service route, public port, expiry).
#include <osipparser2/osip_parser.h>

#include <QtDebug>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "engine/media/settings/setting_keys.h"
#include "phone/nsip_commands.h"
#include "requests/request_settings.h"
#include "requests/stack_lock.h"

namespace phone {

namespace {

// Counted in QString characters over the whole joined text, commas included, not per header.
constexpr qsizetype kLongestServiceRoute = 2047;
constexpr int kLongestRefresh = 3600;
constexpr int kShortExpiry = 60;
constexpr int kShortRefresh = 75;
constexpr int kCloseExpiry = 100;
constexpr int kCloseMargin = 15;

// The casts only satisfy the parser's non-const signature. A parameter that is present without a
// value, such as a bare rport, gives null just like a missing one.
const char* param_value(const osip_list_t* parameters, const char* name) {
  osip_generic_param_t* found = nullptr;
  osip_generic_param_get_byname(const_cast<osip_list_t*>(parameters), const_cast<char*>(name), &found);
  return found != nullptr && found->gvalue != nullptr ? found->gvalue : nullptr;
}

// The number a text starts with, when it starts with one.
std::optional<int> leading_number(const char* text) {
  // strtol alone would also take leading blanks and a sign, so the first character must be a
  // digit: "300abc" gives 300, while "-5" and " 300" give nothing. The cast matters because
  // isdigit is undefined for negative char values.
  if (text == nullptr || !std::isdigit(static_cast<unsigned char>(*text))) return std::nullopt;
  return static_cast<int>(std::strtol(text, nullptr, 10));
}

// Two nulls are not equal here, so a Contact without a host never matches a missing Via host.
bool equal_texts(const char* first, const char* second) {
  return first != nullptr && second != nullptr && std::strcmp(first, second) == 0;
}

// A Contact of the request naming the Via's host or received address whose port differs from rport.
bool contact_port_differs(const osip_message_t* request, const char* via_host, const char* received,
                          const char* rport) {
  for (int i = 0; i < osip_list_size(&request->contacts); ++i) {
    auto* contact = static_cast<osip_contact_t*>(osip_list_get(&request->contacts, i));
    if (contact == nullptr || contact->url == nullptr) continue;
    const char* host = contact->url->host;
    if (!equal_texts(host, via_host) && !equal_texts(host, received)) continue;
    // A matching Contact that names no port, or already names rport, settles the answer at once.
    // One with another port lets the loop go on to the next Contact.
    if (contact->url->port == nullptr || std::strcmp(contact->url->port, rport) == 0) return false;
  }
  return true;
}

}  // namespace

// Turns a granted expiry into the period handed to the stack: 30 becomes 75, 60 becomes 75, 99
// becomes 114, 100 stays 100 and 7200 becomes 3600.
int refresh_period(int expires) {
  if (expires > kLongestRefresh) return kLongestRefresh;
  if (expires < kShortExpiry) return kShortRefresh;
  return expires < kCloseExpiry ? expires + kCloseMargin : expires;
}

// Joins the values of repeated Service-Route headers with commas, in message order. The search
// restarts behind the last hit and ends at the first negative position.
QString NSIPCommands::GetServiceRoute(const osip_message_t* message) {
  QString routes;
  osip_header_t* header = nullptr;
  for (int pos = osip_message_header_get_byname(message, "service-route", 0, &header); pos >= 0;
       pos = osip_message_header_get_byname(message, "service-route", pos + 1, &header)) {
    if (header == nullptr || header->hvalue == nullptr) continue;
    const QString value = QString::fromUtf8(header->hvalue);
    const qsizetype added = routes.isEmpty() ? value.size() : value.size() + 1;
    // A value that does not fit is left out whole, since a cut route could not be parsed, and
    // later shorter ones may still fit. With 2000 characters collected, a value of 50 needs 2051
    // and is skipped, but one of 46 makes exactly 2047 and is added.
    if (routes.size() + added > kLongestServiceRoute) continue;
    if (!routes.isEmpty()) routes += QLatin1Char(',');
    routes += value;
  }
  return routes.isEmpty() ? QString() : routes;
}

QString NSIPCommands::GetLineNumber(const osip_list_t* parameters) {
  const char* line = parameters != nullptr ? param_value(parameters, "line") : nullptr;
  return line != nullptr ? QString::fromUtf8(line) : QString();
}

// A registrar may list several bindings of the same account, so the own one is found by the line
// parameter of the request's first Contact. The result points into event->response and must not be
// freed or kept longer than the event.
osip_contact_t* NSIPCommands::GetMyContact(const sipua::sipua_event* event) {
  if (event == nullptr || event->request == nullptr || event->response == nullptr) return nullptr;
  auto* mine = static_cast<osip_contact_t*>(osip_list_get(&event->request->contacts, 0));
  if (mine == nullptr || mine->url == nullptr) return nullptr;
  const QString line = GetLineNumber(&mine->url->url_params);
  // Without this test an empty line would equal that of each answered Contact that has none.
  if (line.isEmpty()) return nullptr;
  for (int i = 0; i < osip_list_size(&event->response->contacts); ++i) {
    auto* contact = static_cast<osip_contact_t*>(osip_list_get(&event->response->contacts, i));
    if (contact != nullptr && contact->url != nullptr &&
        GetLineNumber(&contact->url->url_params).compare(line, Qt::CaseInsensitive) == 0)
      return contact;
  }
  return nullptr;
}

// Answers true only after the stack has been given the port the server saw. For example, a request
// whose Contact names port 5060, answered with rport=40312, stores 40312 for the account.
bool NSIPCommands::RPortNeedsRestart(const sipua::sipua_event* event, const QString& user) {
  if (request_setting(setting::kAdvUseLocalIP) || event == nullptr || event->response == nullptr || user.isEmpty())
    return false;
  StackLock lock(StackLock::kRequestTries);
  if (!lock.held()) return false;
  sipua::sipua_reg* registration = nullptr;
  // Only the result code counts: an answer to a registration the stack no longer knows changes
  // nothing.
  if (sipua::sipua_reg_find_id(&registration, event->rid) != 0) return false;
  auto* via = static_cast<osip_via_t*>(osip_list_get(&event->response->vias, 0));
  if (via == nullptr || event->request == nullptr) return false;
  const char* rport = param_value(&via->via_params, "rport");
  const char* received = param_value(&via->via_params, "received");
  if (rport == nullptr || *rport == '\0' || received == nullptr || *received == '\0') return false;
  if (!contact_port_differs(event->request, via->host, received, rport)) return false;
  const int port = std::atoi(rport);
  const QByteArray account = user.toUtf8();
  sipua::PORT_Set_Port_For_Account(port, account.constData(), received);
  osip_from_t* from = osip_message_get_from(event->request);
  const char* from_host = from != nullptr && from->url != nullptr && from->url->host != nullptr ? from->url->host : "";
  qInfo("Remaping ports: %s:%s->%s:%d for %s@%s", via->host != nullptr ? via->host : "",
        via->port != nullptr ? via->port : "?", received, port, account.constData(), from_host);
  return true;
}

// Returns -1 only for a null event; a busy lock or an unknown registration gives 0 like success.
int NSIPCommands::UpdateExpireTime(const sipua::sipua_event* event, const NServer& server) {
  if (event == nullptr) return -1;
  StackLock lock(StackLock::kRequestTries);
  if (!lock.held()) return 0;
  sipua::sipua_reg* registration = nullptr;
  if (sipua::sipua_reg_find_id(&registration, event->rid) != 0) return 0;
  std::optional<int> expires;
  osip_header_t* header = nullptr;
  if (event->response != nullptr && osip_message_get_expires(event->response, 0, &header) >= 0 && header != nullptr)
    expires = leading_number(header->hvalue);
  osip_contact_t* contact = GetMyContact(event);
  if (contact != nullptr) {
    osip_generic_param_t* param = nullptr;
    osip_contact_param_get_byname(contact, const_cast<char*>("expires"), &param);
    // The expires of the own Contact outranks the Expires header, as SIP prescribes. With a header
    // of 3600 and a Contact value of 50, the period becomes 75. A parameter that is not a number
    // leaves the header's value in place.
    if (param != nullptr && leading_number(param->gvalue)) expires = leading_number(param->gvalue);
  }
  // When neither place gives a number, the registration keeps the period it had.
  if (expires) sipua::sipua_reg_set_period(event->rid, refresh_period(*expires));
  const int expired = static_cast<int>(server.number("expired"));
  if (expired > 0) sipua::sipua_set_min_expire_for(event->rid, expired);
  return 0;
}

}  // namespace phone
