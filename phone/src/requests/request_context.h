// What the presence and message requests share: the main thread of the delayed re-publications and the headers
// every such request gets from its account.
#pragma once

#include <osipparser2/osip_message.h>

namespace platform {
class QtMainThread;
}

namespace phone {

class NServer;

// The main thread set by NSIPCommands::SetMainThread; null before.
platform::QtMainThread* request_main_thread();
// A Route with the account's `dnsRoute` when it has one (lock held, the request still the caller's).
void add_account_route(osip_message_t* request, const NServer& server);
// The port of an account at "host:port" on a request URI built from the address of record, which names none
// (lock held, the request still the caller's).
void add_account_port(osip_message_t* request, const NServer& server);

}  // namespace phone
