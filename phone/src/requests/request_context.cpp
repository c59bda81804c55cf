// NSIPCommands: what the presence and message requests are handed (the main thread, the logged-in accounts), and
// the headers each such request gets from its account.
#include "requests/request_context.h"

#include <osipparser2/osip_parser.h>

#include "phone/nsip_commands.h"

namespace phone {

namespace {
platform::QtMainThread* gMainThread = nullptr;  // main thread only
LoggedAccounts gLoggedAccounts = nullptr;       // main thread only
}  // namespace

void NSIPCommands::SetMainThread(platform::QtMainThread* main_thread) { gMainThread = main_thread; }

platform::QtMainThread* request_main_thread() { return gMainThread; }

void set_request_logged_accounts(LoggedAccounts accounts) { gLoggedAccounts = accounts; }

ServerList request_logged_accounts() { return gLoggedAccounts != nullptr ? gLoggedAccounts() : ServerList(); }

void add_account_route(osip_message_t* request, const NServer& server) {
  const QString route = server.text("dnsRoute");
  if (!route.isEmpty()) osip_message_set_route(request, route.toUtf8().constData());
}

void add_account_port(osip_message_t* request, const NServer& server) {
  const QString port = server.text("address").section(QLatin1Char(':'), 1, 1);
  if (port.isEmpty() || request->req_uri == nullptr || request->req_uri->port != nullptr) return;
  request->req_uri->port = osip_strdup(port.toUtf8().constData());
}

}  // namespace phone
