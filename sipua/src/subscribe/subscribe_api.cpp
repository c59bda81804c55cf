// Outgoing subscriptions as the application drives them: initial SUBSCRIBE, refreshes in the dialog, removal.
#include <cstdio>

#include "auth/authorization.h"
#include "core/id_pass.h"
#include "core/linked_records.h"
#include "core/sipua_internal.h"
#include "request/request_builders.h"
#include "subscribe/subscribe.h"
#include "subscribe/subscription_records.h"

namespace sipua {

namespace {

// A subscription starts with a build call whose message the application passes to the matching
// send call; that one creates the record, sends, and links the record into the context's list only
// after the send succeeded. Refreshes go through the same pair, but find their dialog by did and
// are refused while the newest SUBSCRIBE is unfinished. Removal takes a sid or a did and drops the
// whole record. The calls work on the shared list, so the global lock must be held throughout.
constexpr int kDefaultPeriod = 3600;

bool empty(const char* text) { return text == nullptr || text[0] == '\0'; }

// A syntax check only: the parsed header is freed whatever the result, and the caller goes on with
// the original string. Parsing is skipped when the header could not be allocated.
int parses_as_to(const char* to) {
  osip_to_t* header = nullptr;
  int result = osip_to_init(&header);
  if (result == 0) result = osip_to_parse(header, to);
  osip_to_free(header);
  return result;
}

// The dialog of a did (a sid names no dialog), traced when there is none.
int find_dialog(int did, sipua_subscribe** subscription, sipua_dialog** dialog) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  // The lookup also succeeds for a sid, but then leaves the dialog null, so its return code alone
  // is not enough. With sid 3 and did 4 in one record, 4 passes here and 3 gives SIPUA_NOTFOUND.
  if (sipua_subscribe_dialog_find(did, subscription, dialog) != 0 || *dialog == nullptr) {
    SIPUA_TRACE(trace_error, "sipua: No subscribe here?\n");
    return SIPUA_NOTFOUND;
  }
  return SIPUA_OK;
}

}  // namespace

int sipua_subscribe_build_initial_request(osip_message_t** out, const char* to, const char* from, const char* route,
                                          const char* event, int expires) {
  global_lock.assert_held();
  *out = nullptr;
  if (empty(to) || empty(from) || empty(event)) return SIPUA_BADPARAMETER;
  // An empty route and a missing one mean the same, and the builder gets null for both.
  if (empty(route)) route = nullptr;
  int result = parses_as_to(to);
  if (result != 0) return result;
  osip_message_t* raw = nullptr;
  result = generating_request_out_of_dialog(&raw, "SUBSCRIBE", to, sipua_ctx.fixed.transport_name, from, route);
  if (result != 0) return result;
  // From here the error returns free the request; the release at the end is what hands it to the
  // caller.
  message_ptr request(raw);
  // A SUBSCRIBE without Contact still goes; the watcher's NOTIFYs then follow the route back.
  _sipua_dialog_add_contact(raw, nullptr);
  // Sixteen bytes hold any 32-bit int: the longest, -2147483648, takes 11 characters and the
  // terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%i", expires);
  result = osip_message_set_expires(raw, text);
  if (result == 0) result = osip_message_set_header(raw, "Event", event);
  if (result != 0) return result;
  *out = request.release();
  return SIPUA_OK;
}

int sipua_subscribe_send_initial_request(osip_message_t* request) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  message_ptr owned(request);
  if (request == nullptr) return SIPUA_BADPARAMETER;
  sipua_subscribe* subscription = nullptr;
  if (sipua_subscribe_init(&subscription) != 0) {
    SIPUA_TRACE(trace_error, "sipua: cannot subscribe.");
    return SIPUA_NOMEM;
  }
  // The default must come first, because a request without Expires leaves the period as it is. No
  // Expires gives 3600, "600" gives 600, and "-1" gives 3600 again.
  subscription->period = kDefaultPeriod;
  _sipua_subscribe_set_refresh_interval(subscription, request);
  // The record is not in the list yet, so a failed send can free it without unlinking. The message
  // has been given away by then and must not be touched after the call.
  int result = send_in_subscription(owned.release(), nullptr, &subscription->out_tr, subscription, nullptr);
  if (result != 0) {
    sipua_subscribe_free(subscription);
    return result;
  }
  // The order matters: a new record has sid 0, and it has to be in the list before the update for
  // the sid returned below to be its number.
  link_first(sipua_ctx.subscriptions, subscription);
  sipua_update();
  return subscription->sid;
}

int sipua_subscribe_build_refresh_request(int did, osip_message_t** out) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  *out = nullptr;
  if (did <= 0) return SIPUA_BADPARAMETER;
  sipua_subscribe* subscription = nullptr;
  sipua_dialog* dialog = nullptr;
  if (find_dialog(did, &subscription, &dialog) != 0) return SIPUA_NOTFOUND;
  if (!transaction_finished(sipua_find_last_out_subscribe(subscription, dialog))) return SIPUA_WRONG_STATE;
  // A dialog record may exist without a libosip2 dialog, and then there is nothing to build the
  // request from.
  if (dialog->dialog == nullptr) return SIPUA_NOTFOUND;
  osip_message_t* raw = nullptr;
  int result = _sipua_build_request_within_dialog(&raw, "SUBSCRIBE", dialog->dialog, sipua_ctx.fixed.transport_name);
  if (result != 0) return result;
  sipua_add_authentication_information(raw, nullptr);
  *out = raw;
  return SIPUA_OK;
}

int sipua_subscribe_send_refresh_request(int did, osip_message_t* request) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  if (did <= 0) return SIPUA_BADPARAMETER;
  message_ptr owned(request);
  if (request == nullptr) return SIPUA_BADPARAMETER;
  sipua_subscribe* subscription = nullptr;
  sipua_dialog* dialog = nullptr;
  if (find_dialog(did, &subscription, &dialog) != 0) return SIPUA_NOTFOUND;
  // Checked again although the build checked it: another SUBSCRIBE may have been sent in the
  // dialog between the two calls.
  if (!transaction_finished(sipua_find_last_out_subscribe(subscription, dialog))) return SIPUA_WRONG_STATE;
  // The old period is not carried over: a refresh without Expires turns a period of 600 into 3600.
  // The change is made before the send and stays if the send fails.
  subscription->period = kDefaultPeriod;
  _sipua_subscribe_set_refresh_interval(subscription, request);
  return send_in_subscription(owned.release(), dialog, nullptr, subscription, nullptr);
}

int sipua_subscribe_remove(int id) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  if (id <= 0) return SIPUA_BADPARAMETER;
  sipua_subscribe* subscription = nullptr;
  sipua_dialog* dialog = nullptr;
  if (sipua_subscribe_dialog_find(id, &subscription, &dialog) != 0) {
    SIPUA_TRACE(trace_error, "sipua: No outgoing subscription here?\n");
    return SIPUA_NOTFOUND;
  }
  // A did removes its whole subscription, the other dialogs included. No SUBSCRIBE is sent from
  // here to tell the other side.
  sipua_subscribe_release(subscription);
  return SIPUA_OK;
}

}  // namespace sipua
