// The Contact headers the stack writes: which address and port each kind of message advertises, and the one
// builder that writes them. All run under the stack's global lock, held by the builders' callers.
#pragma once

#include <string>

#include "core/lock.h"
#include "core/osip.h"

namespace sipua {

struct contact_address {
  std::string host;
  std::string port;  // empty: no port
};

// The address-choice rules, one per kind of message; `user` is the account user (may be empty). Each gives 0,
// or -10 with the "no default interface" trace when it needs a discovered address and discovery finds none.
//
// Initial INVITE and SUBSCRIBE: the masquerade address towards a public Request-URI host (resolved over TCP),
// else the discovered address; the account's public port and address over either.
int contact_address_of_initial_request(const osip_message_t* request, const char* user, contact_address& out)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// REGISTER: the discovered address, the account's public port and address over it, and the masquerade address
// over both towards a public registrar.
int contact_address_of_register(const osip_message_t* request, const char* user, contact_address& out)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Requests inside a dialog: the local address their Via names, or the masquerade address towards a public
// Request-URI host; the transport's port; never the account's.
contact_address contact_address_in_dialog(const osip_message_t* request, const std::string& local_address)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Answers that establish a dialog: the discovered address, the account's public port and address over it, and
// the masquerade address over both towards a peer whose first Contact names a public host.
int contact_address_of_dialog_answer(const osip_message_t* request, const char* user, contact_address& out)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// Appends the Contact <sip:user@host:port> (no user part for an empty user), with a "transport" parameter when
// `transport` is given and is not UDP and a "line" parameter when `line` is given and not empty. The user name
// goes through the URI record, so one a peer chose is escaped instead of ending the header. 0 or -4.
int add_contact(osip_message_t* message, const char* user, const contact_address& address, const char* transport,
                const char* line);

}  // namespace sipua
