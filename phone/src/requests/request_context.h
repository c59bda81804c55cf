// What the presence and message requests share: the main thread of the delayed re-publications, the logged-in
// accounts and the headers every such request gets from its account.
#pragma once

#include <osipparser2/osip_message.h>

#include "phone/nserver.h"

namespace platform {
class QtMainThread;
}

namespace phone {

// The main thread set by NSIPCommands::SetMainThread; null before.
platform::QtMainThread* request_main_thread();
// The logged-in accounts as the SIP manager keeps them, in live-set order; called on the main thread.
using LoggedAccounts = ServerList (*)();
// Where the messages, the subscriptions to one user and the new own state find the logged-in accounts; set by the
// SIP manager.
void set_request_logged_accounts(LoggedAccounts accounts);
// The logged-in accounts from the source set; empty while none is set.
ServerList request_logged_accounts();
// A Route with the account's `dnsRoute` when it has one (lock held, the request still the caller's).
void add_account_route(osip_message_t* request, const NServer& server);
// The port of an account at "host:port" on a request URI built from the address of record, which names none
// (lock held, the request still the caller's).
void add_account_port(osip_message_t* request, const NServer& server);

}  // namespace phone
