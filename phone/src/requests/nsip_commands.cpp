// NSIPCommands: settings, URL check, request host, credentials and local address.
#include "phone/nsip_commands.h"

#include <netinet/in.h>
#include <osipparser2/osip_parser.h>

#include "engine/media/settings/setting_keys.h"
#include "requests/request_settings.h"
#include "requests/stack_lock.h"

namespace phone {

namespace {
// Serves the request layer with settings, an address check, the rewriting of a request's host,
// credentials and the local address. The store is borrowed, so it must stay alive while it is set;
// before that, reads give false and 0, and SetHostInMessage changes nothing. Credentials and local
// address need the stack lock and are silently given up without it.
const engine::PhoneSettings* gSettings = nullptr;  // main thread only
}

bool request_setting(const char* key) { return gSettings != nullptr && gSettings->bool_setting(key); }
int request_int_setting(const char* key) { return gSettings != nullptr ? gSettings->int_setting(key) : 0; }

void NSIPCommands::SetSettings(const engine::PhoneSettings* settings) { gSettings = settings; }

// Parses the text as a From header, so a display name with a bracketed URI passes as well as a
// bare URI.
int NSIPCommands::CheckUrl(const char* text) {
  if (text == nullptr) return -1;
  osip_from_t* from = nullptr;
  if (osip_from_init(&from) != 0) return -1;
  const int parsed = osip_from_parse(from, text);
  osip_from_free(from);
  return parsed == 0 ? 0 : -1;
}

void NSIPCommands::SetHostInMessage(osip_message_t* request, const NServer& server) {
  const QString registrar = server.text("registrar");
  if (!request_setting(setting::kDNSevery) || registrar.size() <= 1 || request == nullptr ||
      request->req_uri == nullptr)
    return;
  QString host = registrar.startsWith(QStringLiteral("sip:")) ? registrar.mid(4) : registrar;
  // Only the host is kept: "sip:reg.example.org:5060" becomes "reg.example.org".
  host = host.section(QLatin1Char(':'), 0, 0);
  // The request owns its host string, so the old one is freed and the new one allocated with
  // osip's own functions.
  osip_free(request->req_uri->host);
  request->req_uri->host = osip_strdup(host.toUtf8().constData());
}

void NSIPCommands::AddAuthInfo(const char* user, const char* auth, const char* passwd, const char* realm) {
  if (user == nullptr || passwd == nullptr || realm == nullptr) return;
  StackLock lock(StackLock::kRequestTries);
  if (!lock.held()) return;
  // Without a separate authentication name the user name takes its place.
  sipua::sipua_add_authentication_info(user, auth != nullptr ? auth : user, passwd, nullptr, realm);
}

void NSIPCommands::GetLocalIP(char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return;
  // Emptied first, so the caller reads an empty string when the lock is not obtained.
  buffer[0] = '\0';
  StackLock lock(StackLock::kRequestTries);
  if (lock.held()) sipua::sipua_guess_localip(AF_INET, buffer, size);
}

}  // namespace phone
