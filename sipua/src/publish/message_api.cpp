// Requests outside dialogs (MESSAGE and the like, OPTIONS) and the answers the application gives to them.
#include "call/call_api.h"
#include "core/jinfo.h"
#include "core/sipua_internal.h"
#include "request/request_builders.h"
#include "response/response_builders.h"
#include "transaction/finished_answers.h"

namespace sipua {

namespace {

// Builds and sends requests that belong to no dialog, and answers incoming ones by transaction id.
// MESSAGE and OPTIONS share the same helpers and differ mainly in their argument checks, trace
// texts and the Expires that OPTIONS gets. An answer is either built first and handed back for
// sending, or made on the spot when the application sends only a status. Sending takes ownership
// of the message, on failure too.
bool given_but_empty(const char* text) { return text != nullptr && text[0] == '\0'; }

// Both states mean that a final answer has already gone out, so a second one must be refused.
bool answered(const osip_transaction_t* transaction) {
  return transaction->state == NIST_COMPLETED || transaction->state == NIST_TERMINATED;
}

int build_default_answer(int tid, int status, osip_message_t** out, const char* unknown_trace)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  *out = nullptr;
  // Only final answers are built here: 180 is refused, 200 to 699 go on.
  if (tid <= 0 || status < 200 || status > 699) return SIPUA_BADPARAMETER;
  osip_transaction_t* transaction = nullptr;
  if (sipua_transaction_find(tid, &transaction) != 0) {
    SIPUA_TRACE(trace_error, "%s", unknown_trace);
    return SIPUA_NOTFOUND;
  }
  // A plain 300 has no default answer; the check follows the lookup, so an unknown id with 300
  // still gives SIPUA_NOTFOUND.
  if (status == 300) return SIPUA_UNDEFINED_ERROR;
  return _sipua_build_response_default(out, nullptr, status, transaction->orig_request);
}

int send_answer(int tid, int status, osip_message_t* answer, const char* unknown_trace)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  message_ptr owned(answer);
  // A provisional status needs a message from the caller: 180 with one passes, 180 without one is
  // refused, and 100 is refused either way.
  if (tid <= 0 || status <= 100 || status > 699 || (answer == nullptr && status <= 199)) return SIPUA_BADPARAMETER;
  osip_transaction_t* transaction = nullptr;
  // A transaction that the lookup no longer finds may still be remembered as answered; that gives
  // SIPUA_WRONG_STATE, so the application can tell a late answer from an unknown id.
  if (sipua_transaction_find(tid, &transaction) != 0 && answered_transaction(tid)) {
    SIPUA_TRACE(trace_error, "sipua: transaction already answered\n");
    return SIPUA_WRONG_STATE;
  }
  if (transaction == nullptr) {
    SIPUA_TRACE(trace_error, "%s", unknown_trace);
    return SIPUA_NOTFOUND;
  }
  // The transaction may also still be listed though its final answer is out, hence this check on
  // its state.
  if (answered(transaction)) {
    SIPUA_TRACE(trace_error, "sipua: transaction already answered\n");
    return SIPUA_WRONG_STATE;
  }
  // No message was given, so the default answer for the status is built from the stored request.
  if (owned == nullptr) {
    if (status == 300) return SIPUA_UNDEFINED_ERROR;
    osip_message_t* built = nullptr;
    int result = _sipua_build_response_default(&built, nullptr, status, transaction->orig_request);
    if (result != 0) return result;
    owned.reset(built);
  }
  return queue_answer(transaction, owned.release());
}

}  // namespace

int sipua_message_build_request(osip_message_t** out, const char* method, const char* to, const char* from,
                                const char* route) {
  global_lock.assert_held();
  *out = nullptr;
  // Only empty texts are refused here; null ones go on to the generator, unlike in the OPTIONS
  // builder, which refuses a null address itself.
  if (given_but_empty(method) || given_but_empty(to) || given_but_empty(from)) return SIPUA_BADPARAMETER;
  if (given_but_empty(route)) route = nullptr;
  return generating_request_out_of_dialog(out, method, to, "UDP", from, route);
}

int sipua_message_send_request(osip_message_t* request) {
  global_lock.assert_held();
  message_ptr owned(request);
  if (request == nullptr) return SIPUA_BADPARAMETER;
  osip_transaction_t* transaction = nullptr;
  int result = _sipua_transaction_init(&transaction, NICT, sipua_ctx.fixed.osip, request);
  if (result != 0) return result;
  // No call, registration or publication record keeps this transaction, so it goes on the
  // context's list; PUBLISH and REGISTER keep theirs in last_tr instead.
  osip_list_add(&sipua_ctx.transactions, transaction, 0);
  osip_transaction_set_your_instance(transaction, __sipua_new_jinfo(nullptr, nullptr, nullptr, nullptr));
  queue_request(transaction, owned.release());
  return SIPUA_OK;
}

int sipua_message_build_answer(int tid, int status, osip_message_t** out) {
  global_lock.assert_held();
  return build_default_answer(tid, status, out, "sipua: No call here?\n");
}

int sipua_message_send_answer(int tid, int status, osip_message_t* answer) {
  global_lock.assert_held();
  return send_answer(tid, status, answer, "sipua: No MESSAGE transaction found\n");
}

int sipua_options_build_request(osip_message_t** out, const char* to, const char* from, const char* route) {
  global_lock.assert_held();
  *out = nullptr;
  if (to == nullptr || to[0] == '\0' || from == nullptr || from[0] == '\0') return SIPUA_BADPARAMETER;
  if (given_but_empty(route)) route = nullptr;
  osip_message_t* raw = nullptr;
  int result = generating_request_out_of_dialog(&raw, "OPTIONS", to, "UDP", from, route);
  if (result != 0) return result;
  // The generated request is owned from here, so that it is freed if the Expires header cannot be
  // set.
  message_ptr options(raw);
  if (osip_message_set_header(raw, "Expires", "120") != 0) return SIPUA_NOMEM;
  *out = options.release();
  return SIPUA_OK;
}

int sipua_options_send_request(osip_message_t* options) { return sipua_message_send_request(options); }

int sipua_options_build_answer(int tid, int status, osip_message_t** out) {
  global_lock.assert_held();
  return build_default_answer(tid, status, out, "sipua: No call here?\n");
}

int sipua_options_send_answer(int tid, int status, osip_message_t* answer) {
  global_lock.assert_held();
  return send_answer(tid, status, answer, "sipua: No OPTIONS transaction found\n");
}

}  // namespace sipua
