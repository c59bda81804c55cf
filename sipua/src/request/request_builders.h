// Builders of every request the stack sends: outside dialogs, REGISTER, PUBLISH, inside dialogs, BYE, CANCEL.
//
// Lock: held. All only build; the callers send through transactions. A failing
// builder frees what it had started and leaves its out-pointer null. The transport-name arguments of the
// out-of-dialog and in-dialog builders change nothing: every Via names the stack's current transport.
#pragma once

#include "core/lock.h"
#include "core/osip.h"
#include "dialog/dialog.h"

namespace sipua {

// Decimal text of one random number (Call-ID number, From and To tags), null when out of memory; the
// caller frees it with osip_free.
char* osip_call_id_new_random();
char* osip_from_tag_new_random();
char* osip_to_tag_new_random();
// The number written after "z9hG4bK" in a Via branch.
unsigned int via_branch_new_random();
// Decimal text of one random number into the buffer, cut to its size; 0.
int sipua_generate_random(char* buffer, int size);

// User part of the first "sip:" URI in a name-address text (may be null): a new text the caller frees,
// empty when there is none.
char* GetUserNameFrom(const char* name_address);

// Adds the top Via on the stack's transport; host = local address, else the Call-ID host.
// SIPUA_OK, SIPUA_BADPARAMETER without request, SIPUA_SYNTAXERROR without Call-ID or without any host, or the
// parser's error.
int _sipua_request_add_via(osip_message_t* request, const char* transport, const char* local_address)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// A new request outside any dialog; REGISTER takes the registrar as route and the From as To.
int generating_request_out_of_dialog(osip_message_t** out, const char* method, const char* to, const char* transport,
                                     const char* from, const char* route) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// PUBLISH outside any dialog: SIPUA_BADPARAMETER when a To is given but empty.
int generating_publish(osip_message_t** out, const char* to, const char* from, const char* route)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// The Contact of an initial INVITE or SUBSCRIBE, with the account's public address and port when known.
// The answer argument is unused. SIPUA_OK, SIPUA_NO_NETWORK, SIPUA_BADPARAMETER, SIPUA_SYNTAXERROR, SIPUA_NOMEM.
int _sipua_dialog_add_contact(osip_message_t* request, osip_message_t* answer) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// A new request inside the dialog; raises the dialog's local CSeq for every method but ACK.
int _sipua_build_request_within_dialog(osip_message_t** out, const char* method, osip_dialog* dialog,
                                       const char* transport) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Request-URI and Route headers from the dialog's route set, loose or strict (RFC 3261 section 12.2.1.1).
int dialog_fill_route_set(osip_dialog* dialog, osip_message_t* request);
int generating_bye(osip_message_t** out, osip_dialog* dialog, const char* transport)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// CANCEL of a pending request: its request-URI, To, From, Call-ID, CSeq number, top Via and routes.
int generating_cancel(osip_message_t** out, osip_message_t* request) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

}  // namespace sipua
