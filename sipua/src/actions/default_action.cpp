// What the stack does by itself with an answer: resend after 401/407 with credentials, follow a call's 3xx, resend
// a PUBLISH refused with 412 or 423.
#include "actions/actions.h"
#include "auth/authorization.h"
#include "call/call_api.h"
#include "call/call_lookup.h"
#include "core/id_pass.h"
#include "core/sipua_internal.h"
#include "notify/notify.h"
#include "publish/publish.h"
#include "register/registration.h"
#include "request/resend_copy.h"
#include "subscribe/subscribe.h"
#include "transaction/release_list.h"

namespace sipua {

namespace {

// A request is resent at most this often in a row after a challenge: a wrong password must not loop.
constexpr int kMaxCredentialResends = 3;

bool cap_reached(int* counter) { return counter != nullptr && *counter >= kMaxCredentialResends; }

// Counts one more resend: false, counting nothing, once the cap is reached.
bool count_resend(int& counter) {
  if (cap_reached(&counter)) return false;
  ++counter;
  return true;
}

// Once there is a SIP dialog its record counts the resends, before that the call's or subscription's own.
int& resend_counter(sipua_dialog* dialog, int& record_counter) {
  return dialog != nullptr && dialog->dialog != nullptr ? dialog->retry : record_counter;
}

// Transactions outside any record carry their resend count themselves.
int carried_resends(osip_transaction_t* transaction) {
  return static_cast<int>(reinterpret_cast<intptr_t>(osip_transaction_get_reserved6(transaction)));
}

void carry_resends(osip_transaction_t* transaction, int count) {
  // The count lives in the pointer-sized slot itself and is never dereferenced.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  osip_transaction_set_reserved6(transaction, reinterpret_cast<void*>(static_cast<intptr_t>(count)));
}

// A transaction that can be resent: 0, -2 without it, its request or its answer, -1 once the resends are capped.
int check_resend(osip_transaction_t** reference, int* counter) {
  osip_transaction_t* old = reference != nullptr ? *reference : nullptr;
  if (old == nullptr || old->orig_request == nullptr || old->last_response == nullptr) return SIPUA_BADPARAMETER;
  if (cap_reached(counter) || (counter == nullptr && carried_resends(old) >= kMaxCredentialResends))
    return SIPUA_UNDEFINED_ERROR;
  return SIPUA_OK;
}

void remove_first_header(osip_message_t* message, const char* name) {
  for (int position = 0; !osip_list_eol(&message->headers, position); ++position) {
    auto* header = static_cast<osip_header_t*>(osip_list_get(&message->headers, position));
    if (header->hname == nullptr || osip_strcasecmp(header->hname, name) != 0) continue;
    osip_list_remove(&message->headers, position);
    osip_header_free(header);
    return;
  }
}

// The copy's Expires value becomes the answer's Min-Expires: false when either header is missing.
bool take_min_expires(osip_message_t* copy, osip_message_t* answer) {
  osip_header_t* minimum = nullptr;
  osip_header_t* expires = nullptr;
  osip_message_header_get_byname(answer, "min-expires", 0, &minimum);
  osip_message_get_expires(copy, 0, &expires);
  if (minimum == nullptr || minimum->hvalue == nullptr || expires == nullptr) return false;
  osip_free(expires->hvalue);
  expires->hvalue = osip_strdup(minimum->hvalue);
  osip_message_force_update(copy);
  return true;
}

int retry_registration(sipua_event* event) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  sipua_reg* registration = sipua_reg_find(event->rid);
  if (registration == nullptr) {
    SIPUA_TRACE(trace_error, "sipua: registration not found\n");
    return SIPUA_NOTFOUND;
  }
  if (credentials_refused(registration) || !count_resend(registration->retry)) return SIPUA_UNDEFINED_ERROR;
  return sipua_register_send_register(event->rid, nullptr);
}

// Challenges count against the call's resend cap; redirects are capped by the call's own hop count.
int retry_call_request(sipua_event* event, bool challenged) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  sipua_call* call = nullptr;
  sipua_dialog* dialog = nullptr;
  osip_transaction_t* transaction = nullptr;
  int result = _sipua_call_transaction_find(event->tid, &call, &dialog, &transaction);
  if (result != 0) {
    SIPUA_TRACE(trace_error, "sipua: call dialog not found\n");
    return result;
  }
  if (challenged && !count_resend(resend_counter(dialog, call->retry))) return SIPUA_UNDEFINED_ERROR;
  return _sipua_call_retry_request(call, dialog, transaction);
}

// Counted in the dialog once one exists, else in the subscription.
int retry_subscription_request(sipua_event* event) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  sipua_subscribe* subscription = nullptr;
  sipua_dialog* dialog = nullptr;
  osip_transaction_t* transaction = nullptr;
  int result = _sipua_subscribe_transaction_find(event->tid, &subscription, &dialog, &transaction);
  if (result != 0) {
    SIPUA_TRACE(trace_error, "sipua: subscribe dialog not found\n");
    return result;
  }
  if (transaction == subscription->out_tr) dialog = nullptr;
  if (!count_resend(resend_counter(dialog, subscription->retry))) return SIPUA_UNDEFINED_ERROR;
  return _sipua_subscribe_send_request_with_credential(subscription, dialog, transaction);
}

int retry_notification(sipua_event* event) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  sipua_notify* subscription = nullptr;
  sipua_dialog* dialog = nullptr;
  osip_transaction_t* transaction = nullptr;
  int result = _sipua_insubscription_transaction_find(event->tid, &subscription, &dialog, &transaction);
  if (result != 0) {
    SIPUA_TRACE(trace_error, "sipua: notify dialog not found\n");
    return result;
  }
  if (dialog == nullptr || !count_resend(dialog->retry)) return SIPUA_UNDEFINED_ERROR;
  return _sipua_insubscription_send_request_with_credential(subscription, dialog, transaction);
}

int retry_publication(sipua_event* event) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  sipua_pub* publication = nullptr;
  int result = _sipua_pub_find_by_tid(&publication, event->tid);
  if (result != 0) {
    SIPUA_TRACE(trace_error, "sipua: publish transaction not found\n");
    return result;
  }
  return _sipua_retry_with_auth(nullptr, &publication->last_tr, &publication->retry);
}

bool is_publish(const osip_message_t* request) {
  return request != nullptr && request->sip_method != nullptr && std::strcmp(request->sip_method, "PUBLISH") == 0;
}

void refresh_refused_publication(sipua_event* event) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  sipua_pub* publication = nullptr;
  if (_sipua_pub_find_by_tid(&publication, event->tid) != 0) {
    SIPUA_TRACE(trace_error, "sipua: publish transaction not found\n");
    return;
  }
  _sipua_publish_refresh(nullptr, &publication->last_tr, nullptr);
}

int retry_other_request(sipua_event* event) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  osip_transaction_t* transaction = nullptr;
  if (sipua_transaction_find(event->tid, &transaction) != 0) {
    SIPUA_TRACE(trace_error, "sipua: Can't retry event %d with auth\n", event->type);
    return SIPUA_UNDEFINED_ERROR;
  }
  return _sipua_retry_with_auth(nullptr, &transaction, nullptr);
}

}  // namespace

int resend_on_new_transaction(osip_transaction_t** reference, message_ptr copy) {
  osip_transaction_t* old = *reference;
  osip_message_t* raw = copy.get();
  osip_transaction_t* fresh = nullptr;
  int result = new_client_transaction(&fresh, raw);
  if (result != 0) return result;
  osip_transaction_set_your_instance(fresh, osip_transaction_get_your_instance(old));
  osip_transaction_set_your_instance(old, nullptr);
  // A publication follows its newest PUBLISH; other requests outside records wait on the release list.
  if (MSG_IS_REQUEST(raw) && std::strcmp(raw->sip_method, "PUBLISH") == 0) {
    release_later(old);
    *reference = fresh;
  } else {
    osip_list_add(&sipua_ctx.transactions, fresh, 0);
  }
  carry_resends(fresh, carried_resends(old) + 1);
  queue_request(fresh, copy.release());
  sipua_update();
  return SIPUA_OK;
}

int sipua_default_action(sipua_event* event) {
  global_lock.assert_held();
  if (event == nullptr || event->response == nullptr) return SIPUA_BADPARAMETER;
  int status = event->response->status_code;
  if (status == 401 || status == 407) return sipua_retry_with_auth(event);
  // A refused entity tag or a too short Expires: the PUBLISH goes again in the form the server asks for.
  if ((status == 412 || status == 423) && is_publish(event->request)) refresh_refused_publication(event);
  if (status < 300 || status >= 400) return 1;
  if (event->type == SIPUA_CALL_REDIRECTED) return retry_call_request(event, false);
  if (event->type == SIPUA_CALL_MESSAGE_REDIRECTED || event->type == SIPUA_MESSAGE_REDIRECTED ||
      event->type == SIPUA_SUBSCRIPTION_REDIRECTED) {
    SIPUA_TRACE(trace_error, "sipua: not implemented\n");
    return SIPUA_UNDEFINED_ERROR;
  }
  SIPUA_TRACE(trace_error, "sipua: Can't redirect event %d\n", event->type);
  return SIPUA_UNDEFINED_ERROR;
}

int sipua_retry_with_auth(sipua_event* event) {
  if (event == nullptr || event->request == nullptr || event->response == nullptr) return SIPUA_BADPARAMETER;
  if (event->rid > 0) return retry_registration(event);
  if (event->cid > 0) return retry_call_request(event, true);
  if (event->sid > 0) return retry_subscription_request(event);
  if (event->nid > 0) return retry_notification(event);
  if (is_publish(event->request)) return retry_publication(event);
  return retry_other_request(event);
}

int _sipua_retry_with_auth(sipua_dialog* dialog, osip_transaction_t** reference, int* counter) {
  int result = check_resend(reference, counter);
  if (result != 0) return result;
  osip_transaction_t* old = *reference;
  message_ptr copy;
  result = copy_for_credential_resend(old->orig_request, &copy);
  if (result != 0) return result;
  result = add_credentials_for_resend(copy.get(), dialog != nullptr ? dialog->dialog : nullptr, old->last_response);
  if (result != 0) return result;
  result = resend_on_new_transaction(reference, std::move(copy));
  if (result != 0) return result;
  if (counter != nullptr) ++*counter;
  return SIPUA_OK;
}

int _sipua_publish_refresh(sipua_dialog* dialog, osip_transaction_t** reference, int* counter) {
  global_lock.assert_held();
  int result = check_resend(reference, counter);
  // A refresh after a 2xx is no resend: the count of resends in a row starts again.
  if (result != 0 && !(result == SIPUA_UNDEFINED_ERROR && MSG_IS_STATUS_2XX((*reference)->last_response)))
    return result;
  osip_transaction_t* old = *reference;
  message_ptr copy;
  result = copy_for_credential_resend(old->orig_request, &copy);
  if (result != 0) return result;
  const int status = old->last_response->status_code;
  const bool after_2xx = MSG_IS_STATUS_2XX(old->last_response);
  if (status == 412) remove_first_header(copy.get(), "sip-if-match");
  if (status == 423 && !take_min_expires(copy.get(), old->last_response)) {
    SIPUA_TRACE(trace_error, "sipua: missing Min-Expires or Expires in PUBLISH\n");
    return SIPUA_SYNTAXERROR;
  }
  // Without a challenge the cached credentials go along where there are any; a copy without them still goes.
  add_credentials_for_resend(copy.get(), dialog != nullptr ? dialog->dialog : nullptr, old->last_response);
  result = resend_on_new_transaction(reference, std::move(copy));
  if (result != 0) return result;
  if (after_2xx) carry_resends(*reference, 0);
  if (counter != nullptr) ++*counter;
  return SIPUA_OK;
}

}  // namespace sipua
