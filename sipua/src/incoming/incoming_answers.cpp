// Answers the stack gives by itself to received requests, and the bookkeeping the request handlers share.
#include "core/jinfo.h"
#include "core/sipua_internal.h"
#include "incoming/dispatch.h"
#include "response/response_builders.h"

namespace sipua {

namespace {

// Both bounds belong to the range: 101 and 298 to an INVITE give true, while 100, 299 and 486 give
// false, as does any status to another method.
bool leaves_answer_to_application(const osip_message_t* request, int status) {
  return MSG_IS_INVITE(request) && status >= 101 && status <= 298;
}

// The copy is made before the old phrase is freed, so when memory runs out the answer keeps the
// phrase it was built with.
void replace_reason(osip_message_t* answer, const char* reason) {
  char* copy = osip_strdup(reason);
  if (copy == nullptr) return;
  osip_free(answer->reason_phrase);
  answer->reason_phrase = copy;
}

// The default answer with the dialog's tags (dialog may be null) and Content-Length 0.
int build_bodyless_answer(osip_message_t** out, sipua_dialog* dialog, int status, osip_message_t* request)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  osip_dialog* sip_dialog = dialog != nullptr ? dialog->dialog : nullptr;
  int result = _sipua_build_response_default(out, sip_dialog, status, request);
  // The message is touched only after a successful build; on an error the caller gets the code and
  // has nothing to queue.
  if (result == 0) osip_message_set_content_length(*out, "0");
  return result;
}

// The mark is the pointer-sized slot's value itself, never dereferenced.
void mark_answered_by_stack(osip_transaction_t* transaction) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  osip_transaction_set_reserved3(transaction, reinterpret_cast<void*>(intptr_t{1}));
}

}  // namespace

void free_event(osip_event_t* event) {
  // The message may already have been moved elsewhere: sipua_process_ack sets it to null once the
  // reported event has taken it.
  if (event->sip != nullptr) osip_message_free(event->sip);
  osip_free(event);
}

void set_call_owner(osip_transaction_t* transaction, sipua_call* call, sipua_dialog* dialog) {
  // The old record goes first, because the next line overwrites the only pointer the transaction
  // holds to it.
  __sipua_delete_jinfo(transaction);
  osip_transaction_set_your_instance(transaction, __sipua_new_jinfo(call, dialog, nullptr, nullptr));
}

int answer_with_dialog_tags(sipua_dialog* dialog, osip_transaction_t* transaction, osip_message_t* request,
                            int status) {
  osip_message_t* answer = nullptr;
  int result = build_bodyless_answer(&answer, dialog, status, request);
  // A failed build queues nothing and leaves the transaction with the caller, which has to release
  // it.
  if (result != 0) return result;
  return queue_answer(transaction, answer);
}

void sipua_send_default_answer(sipua_dialog* dialog, osip_transaction_t* transaction, osip_event_t* event, int status,
                               const char* reason) {
  __sipua_delete_jinfo(transaction);
  // Set ahead of the early returns below, so the mark stands even when no answer is queued here.
  mark_answered_by_stack(transaction);
  osip_message_t* request = event->sip;
  if (leaves_answer_to_application(request, status)) return;
  osip_message_t* answer = nullptr;
  if (build_bodyless_answer(&answer, dialog, status, request) != 0) return;
  if (reason != nullptr) replace_reason(answer, reason);
  if (status == 500) osip_message_set_header(answer, "Retry-After", "10");
  queue_answer(transaction, answer);
}

bool answered_by_stack(osip_transaction_t* transaction) {
  return osip_transaction_get_reserved3(transaction) != nullptr;
}

}  // namespace sipua
