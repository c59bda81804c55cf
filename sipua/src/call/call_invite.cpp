// Placing a call: the initial INVITE, built and then sent in a new invite client transaction.
#include <strings.h>

#include "call/call_api.h"
#include "core/id_pass.h"
#include "core/jinfo.h"
#include "core/linked_records.h"
#include "core/sipua_internal.h"
#include "request/request_builders.h"

namespace sipua {

namespace {

// Builds an INVITE outside any dialog, with a Contact and an optional Subject, and creates the
// call record only when that message is sent. Between the two steps the application owns the
// message and no call exists yet. Sending ties a new transaction to a new call, links the call
// into the shared list and queues the message. Both steps need the global lock.
bool empty(const char* text) { return text == nullptr || text[0] == '\0'; }

// Parses the address only to learn whether it is valid, and drops the parsed form, so that a
// malformed one is refused before a request is generated.
int check_to(const char* to) {
  osip_to_t* parsed = nullptr;
  int result = osip_to_init(&parsed);
  if (result == 0) result = osip_to_parse(parsed, to);
  osip_to_free(parsed);
  return result;
}

int add_subject(osip_message_t* invite, const char* subject) {
  osip_header_t* existing = nullptr;
  // The lookup returns the position of the header it found, so 0 or more means that a Subject is
  // already there; it is kept and no second one is added.
  if (empty(subject) || osip_message_header_get_byname(invite, "subject", 0, &existing) >= 0) return SIPUA_OK;
  return osip_message_set_header(invite, "Subject", subject);
}

}  // namespace

int sipua_call_build_initial_invite(osip_message_t** invite, const char* to, const char* from, const char* route,
                                    const char* subject) {
  global_lock.assert_held();
  *invite = nullptr;
  if (empty(to)) return SIPUA_BADPARAMETER;
  int result = check_to(to);
  if (result != 0) return result;
  osip_message_t* raw = nullptr;
  result = generating_request_out_of_dialog(&raw, "INVITE", to, sipua_ctx.fixed.transport_name, from,
                                            empty(route) ? nullptr : route);
  if (result != 0) return result;
  message_ptr built(raw);
  result = _sipua_dialog_add_contact(built.get(), nullptr);
  if (result == 0) result = add_subject(built.get(), subject);
  if (result != 0) return result;
  *invite = built.release();
  return SIPUA_OK;
}

int sipua_call_send_initial_invite(osip_message_t* invite) {
  global_lock.assert_held();
  if (invite == nullptr) return SIPUA_BADPARAMETER;
  message_ptr owned(invite);
  sipua_call* call = nullptr;
  if (sipua_call_init(&call) != 0) return SIPUA_NOMEM;
  osip_transaction_t* transaction = nullptr;
  int result = _sipua_transaction_init(&transaction, ICT, sipua_ctx.fixed.osip, invite);
  if (result != 0) {
    // The call is in no list yet and has no transaction, so freeing the record is enough; owned
    // frees the message.
    osip_free(call);
    return result;
  }
  call->out_tr = transaction;
  // The transaction learns its call, and the call enters the list, before the request is queued,
  // so that whatever handles the transaction's events can find the call.
  osip_transaction_set_your_instance(transaction, __sipua_new_jinfo(call, nullptr, nullptr, nullptr));
  link_first(sipua_ctx.calls, call);
  sipua_update();
  queue_request(transaction, owned.release());
  // Success is reported as the new call's id, not as SIPUA_OK.
  return call->cid;
}

}  // namespace sipua
