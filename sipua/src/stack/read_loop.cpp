// The read loop of the worker thread and the hand-over of every received message.
#include <poll.h>

#include <cerrno>

#include "core/osip_alloc.h"
#include "core/sipua_internal.h"
#include "incoming/dispatch.h"
#include "stack/message_check.h"
#include "transaction/finished_answers.h"
#include "transaction/transaction_index.h"
#include "transport/multipart_screen.h"
#include "transport/transport.h"

namespace sipua {

namespace {

type_t event_kind(const osip_message_t* message) {
  if (MSG_IS_REQUEST(message)) {
    if (MSG_IS_INVITE(message)) return RCV_REQINVITE;
    if (MSG_IS_ACK(message)) return RCV_REQACK;
    return RCV_REQUEST;
  }
  if (MSG_IS_STATUS_1XX(message)) return RCV_STATUS_1XX;
  if (MSG_IS_STATUS_2XX(message)) return RCV_STATUS_2XX;
  return RCV_STATUS_3456XX;
}

// Rounded up: a wait of less than a millisecond cut to 0 would spin on poll until the time has come.
int poll_timeout_ms(int seconds, int microseconds) {
  if (seconds == -1 || microseconds == -1) return -1;
  return seconds * 1000 + (microseconds + 999) / 1000;
}

// True when a transaction took the event (its machine runs it in the execute step) or a finished one answered it.
bool hand_to_transaction(osip_event_t* event) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  int result = add_event_to_indexed(event);
  if (result == SIPUA_NOTFOUND && MSG_IS_REQUEST(event->sip) && absorb_retransmission(event->sip)) {
    free_event(event);
    return true;
  }
  if (result != SIPUA_UNDEFINED_ERROR) return result == SIPUA_OK;
  // No branch of RFC 3261 form, or one branch twice: libosip2 compares every field itself.
  osip_transaction_t* transaction = __osip_find_transaction(sipua_ctx.fixed.osip, event, 0);
  if (transaction == nullptr) return false;
  event->transactionid = transaction->transactionid;
  transaction_add_event(transaction, event);
  return true;
}

}  // namespace

int sipua_read_message(int count, int seconds, int microseconds) {
  for (int waits = 0; waits < count && stack_stop_state() == 0;) {
    poll_set set;
    // A send on another thread may open a connection in the stream tables meanwhile: they are read under the lock.
    if (sipua_lock() != 0) break;
    for (tl_transport* transport : all_transports) transport->tl_set_fdset(set);
    sipua_unlock();
    int wakeup = jpipe_get_read_descr(sipua_ctx.fixed.wakeup_pipe);
    set.push_back(pollfd{wakeup, POLLIN, 0});

    int ready = poll(set.data(), set.size(), poll_timeout_ms(seconds, microseconds));
    if (ready < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (ready > 0 && poll_set_ready(set, wakeup)) jpipe_drain(sipua_ctx.fixed.wakeup_pipe);
    if (ready != 0 && stack_stop_state() == 0) {
      if (ready < 0) return SIPUA_WAIT_FAILED;
      for (tl_transport* transport : all_transports) transport->tl_read_message(set);
    }
    ++waits;
  }
  return SIPUA_OK;
}

int _sipua_handle_incoming_message(char* bytes, size_t length, int socket, const char* host, int port) {
  if (multipart_part_repeats_content_type(bytes, length)) {
    SIPUA_TRACE(trace_warning, "sipua: multipart message whose part repeats its Content-Type dropped\n");
    return SIPUA_SYNTAXERROR;
  }
  auto* event = osip_new<osip_event_t>();
  if (event == nullptr) return SIPUA_NOMEM;
  int result = osip_message_init(&event->sip);
  if (result == 0) result = osip_message_parse(event->sip, bytes, length);
  if (result != 0) {
    SIPUA_TRACE(trace_info, "could not parse message\n");
    free_event(event);
    return result;
  }
  osip_message_t* message = event->sip;
  osip_call_id_t* call_id = osip_message_get_call_id(message);
  SIPUA_TRACE(trace_info, "MESSAGE REC. CALLID:%s\n", call_id != nullptr && call_id->number ? call_id->number : "");
  if (sipua_message_hook hook = installed_message_hook()) hook(message, 1);

  bool request = MSG_IS_REQUEST(message) && message->sip_method != nullptr && message->req_uri != nullptr;
  if (!request && !MSG_IS_RESPONSE(message)) {
    free_event(event);
    return SIPUA_SYNTAXERROR;
  }
  event->type = event_kind(message);
  event->transactionid = 0;

  SIPUA_TRACE(trace_info, "Message received from: %s:%i\n", host, port);
  record_request_source(message, host, port);
  if (!sipua_screen_received_message(message, std::string_view(bytes, length), socket)) {
    free_event(event);
    return SIPUA_SYNTAXERROR;
  }
  if (sipua_lock() != 0) {
    free_event(event);
    return SIPUA_OK;
  }
  if (!hand_to_transaction(event)) {
    SIPUA_TRACE(trace_info, "This is a request\n");
    if (request)
      sipua_process_newrequest(event, socket);
    else
      sipua_process_response_out_of_transaction(event);
  }
  sipua_unlock();
  return SIPUA_OK;
}

}  // namespace sipua
