// Answers that no client transaction took: 2xx retransmissions after the ACK, and 2xx from other forks.
#include <strings.h>

#include <cstring>

#include "call/call_api.h"
#include "core/sipua_internal.h"
#include "incoming/dispatch.h"
#include "request/request_builders.h"
#include "transport/transport.h"

namespace sipua {

namespace {

struct answered_call {
  sipua_call* call;
  sipua_dialog* dialog;
};

bool same_text(const char* a, const char* b) { return a != nullptr && b != nullptr && strcmp(a, b) == 0; }

sipua_dialog* dialog_with_remote_tag(sipua_call* call, const char* to_tag) {
  for (sipua_dialog* dialog = call->dialogs; dialog != nullptr; dialog = dialog->next) {
    if (dialog->did > 0 && dialog->dialog != nullptr && same_text(dialog->dialog->remote_tag, to_tag)) return dialog;
  }
  return nullptr;
}

// Only a 2xx to the call's own INVITE (same Call-ID and From tag, RFC 3261 13.2.2.4) concerns the call; any other
// stray answer must not make us send an ACK and a BYE.
bool answers_invite_of(const sipua_call* call, osip_message_t* answer) {
  const osip_message_t* invite = call->out_tr->orig_request;
  if (invite == nullptr || invite->call_id == nullptr || !MSG_IS_STATUS_2XX(answer)) return false;
  if (answer->cseq->method == nullptr || strcmp(answer->cseq->method, "INVITE") != 0) return false;
  return osip_call_id_match(invite->call_id, answer->call_id) == 0 &&
         same_text(tag_value(invite->from), tag_value(answer->from));
}

bool same_cseq(const osip_message_t* request, const osip_message_t* answer) {
  return request != nullptr && request->cseq != nullptr && same_text(request->cseq->number, answer->cseq->number);
}

// A dialog of the call with the answer's To tag takes a retransmitted 2xx; without one, only a 2xx to the initial
// INVITE itself comes from another fork.
answered_call find_answered_call(osip_message_t* answer) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  const char* to_tag = tag_value(answer->to);
  for (sipua_call* call = sipua_ctx.calls; call != nullptr; call = call->next) {
    if (call->cid <= 0 || call->dialogs == nullptr || call->out_tr == nullptr) continue;
    if (!answers_invite_of(call, answer)) continue;
    if (sipua_dialog* dialog = dialog_with_remote_tag(call, to_tag)) return {call, dialog};
    if (same_cseq(call->out_tr->orig_request, answer)) return {call, nullptr};
  }
  return {nullptr, nullptr};
}

void send_directly(osip_message_t* request) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  send_message(nullptr, request, nullptr, 0, -1);
}

void resend_ack(sipua_dialog* dialog, osip_message_t* answer) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  SIPUA_TRACE(trace_info, "2xx restransmission receveid.\r\n");
  osip_message_t* ack = dialog->kept_ack;
  if (ack == nullptr || ack->cseq == nullptr || ack->cseq->number == nullptr) return;
  if (strcasecmp(ack->cseq->number, answer->cseq->number) != 0) return;
  send_directly(ack);
  SIPUA_TRACE(trace_info, "ACK restransmission sent.\r\n");
}

}  // namespace

// Another fork answered too: it is acknowledged and hung up at once, the application never hears of it.
void sipua_end_answered_fork(sipua_call* call, osip_message_t* answer) {
  osip_dialog* fork = nullptr;
  if (osip_dialog_init_as_uac(&fork, answer) != 0) {
    SIPUA_TRACE(trace_error, "Cannot build dialog for 200ok.\r\n");
    return;
  }
  SIPUA_TRACE(trace_info, "sending ACK for 2xx out of transaction.\r\n");
  const char* protocol = _sipua_transport_protocol(answer);
  const char* transport = protocol != nullptr ? protocol : "UDP";
  osip_message_t* ack = nullptr;
  if (_sipua_build_request_within_dialog(&ack, "ACK", fork, transport) == 0) {
    message_ptr owned(ack);
    copy_proxy_credentials(call->out_tr->orig_request, ack);
    send_directly(ack);
  }
  fork->local_cseq += 4;
  osip_message_t* bye = nullptr;
  if (generating_bye(&bye, fork, transport) == 0) {
    message_ptr owned(bye);
    send_directly(bye);
  }
  osip_dialog_free(fork);
}

void sipua_process_response_out_of_transaction(osip_event_t* event) {
  osip_message_t* answer = event->sip;
  if (answer->cseq != nullptr && answer->cseq->number != nullptr && answer->to != nullptr && answer->from != nullptr &&
      answer->call_id != nullptr) {
    answered_call found = find_answered_call(answer);
    if (found.call == nullptr)
      SIPUA_TRACE(trace_info, "Incoming 2xx has no relations with current calls: Message discarded.\r\n");
    else if (found.dialog != nullptr)
      resend_ack(found.dialog, answer);
    else
      sipua_end_answered_fork(found.call, answer);
  }
  free_event(event);
}

}  // namespace sipua
