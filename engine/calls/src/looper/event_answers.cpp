// The requests the SIP event thread answers itself, outside dialogs (type 27) and inside a call's dialog (type 18).
// OPTIONS and MESSAGE are shown to the main thread before they are answered; an in-dialog REFER is answered 202,
// followed by a NOTIFY of the transfer's progress, and then shown.
#include <osipparser2/osip_parser.h>

#include <cstdio>
#include <string_view>

#include "engine/calls/calls.h"
#include "looper/event_thread.h"
#include "looper/message_fields.h"
#include "looper/stack_answers.h"
#include "looper/stack_lock.h"
#include "looper/system_log.h"

namespace engine {
namespace {

using sipua::sipua_event;

constexpr std::string_view kTransferTrying = "SIP/2.0 100 Trying";

// The status the main thread wrote into a MESSAGE it refuses, else 200.
int message_answer_status(const osip_message_t* request) {
  const int written = request->status_code;
  return written == 403 || written == 406 ? written : 200;
}

// The NOTIFY that tells the transferor its REFER is being tried; its Call-ID is kept in the call's record, so that
// the main thread can tell that subscription's NOTIFYs apart. The caller holds the lock.
void send_transfer_notify(int cid, int did) {
  call* record = call_find_call(1, cid);
  system_log("---- notyfi : %d %d", cid, did);
  osip_message_t* notify = nullptr;
  if (sipua::sipua_call_build_notify(did, sipua::SIPUA_SS_ACTIVE, &notify) != 0) return;
  const osip_call_id_t* call_id = notify->call_id;
  const char* number = call_id != nullptr && call_id->number != nullptr ? call_id->number : "";
  if (record != nullptr) {
    if (call_id != nullptr && call_id->host != nullptr)
      std::snprintf(record->refer_notify_call_id, sizeof record->refer_notify_call_id, "%s@%s", number, call_id->host);
    else
      std::snprintf(record->refer_notify_call_id, sizeof record->refer_notify_call_id, "%s", number);
  }
  osip_message_set_header(notify, "Event", "refer");
  osip_message_set_content_type(notify, "message/sipfrag");
  osip_message_set_body(notify, kTransferTrying.data(), kTransferTrying.size());
  system_log("notify call id:%s", number);
  sipua::sipua_call_send_request(did, notify);
}

void answer_refer_in_call(const HandOver& to, event_ptr event) {
  const int tid = event->tid;
  if (event->cid <= 0 || event->did <= 0) {
    if (tid > 0) locked_message_answer(tid, 400);
    return;
  }
  if (locked_call_answer(tid, 202)) {
    with_stack_lock([&] { send_transfer_notify(event->cid, event->did); });
  }
  to.SIPHandler(*event);
}

// Only a NOTIFY saying the transfer target answered is shown; progress and empty NOTIFYs are just answered.
void answer_notify_in_call(const HandOver& to, event_ptr event) {
  if (event->cid <= 0 || event->did <= 0) return;
  if (!locked_call_answer(event->tid, 200)) return;
  const auto body = first_body(event->request);
  if (!body || body->find("SIP/2.0 200 OK") == std::string_view::npos) return;
  system_log("received 200 ok");
  to.SIPHandler(*event);
}

}  // namespace

void answer_request_outside_dialog(const HandOver& to, event_ptr event) {
  const osip_message_t* request = event->request;
  const int tid = event->tid;
  if (request == nullptr) return;
  if (method_is(request, "REFER")) {
    if (tid > 0) locked_message_answer(tid, 200);
  } else if (method_is(request, "NOTIFY")) {
    if (tid > 0) locked_message_answer(tid, 501);
  } else if (method_is(request, "OPTIONS")) {
    to.SIPHandler(*event);
    answer_options_outside_dialog(tid);
  } else if (method_is(request, "INFO")) {
    with_stack_lock([&] { sipua::sipua_message_send_answer(tid, 501, nullptr); });
  } else if (method_is(request, "MESSAGE")) {
    to.SIPHandler(*event);
    with_stack_lock([&] { sipua::sipua_message_send_answer(tid, message_answer_status(request), nullptr); });
  } else {
    locked_message_answer(tid, 405);
  }
}

void answer_request_in_call(const HandOver& to, event_ptr event) {
  const osip_message_t* request = event->request;
  const int tid = event->tid;
  const bool in_call = event->cid > 0 && event->did > 0;
  if (request == nullptr) return;
  if (method_is(request, "REFER")) return answer_refer_in_call(to, std::move(event));
  if (method_is(request, "NOTIFY")) return answer_notify_in_call(to, std::move(event));
  if (method_is(request, "UPDATE")) {
    if (in_call)
      locked_call_answer(tid, 200);
    else if (tid > 0)
      locked_message_answer(tid, 400);
  } else if (method_is(request, "OPTIONS")) {
    to.SIPHandler(*event);
    answer_options_in_dialog(tid, event->cid);
  } else if (method_is(request, "INFO") || method_is(request, "MESSAGE")) {
    if (event->cid == 0)
      with_stack_lock([&] { sipua::sipua_call_send_answer(tid, 400, nullptr); });
    else
      locked_call_answer(tid, 200);
  } else if (event->cid != 0) {
    locked_call_answer(tid, 405);
  } else {
    locked_message_answer(tid, 405);
  }
}

}  // namespace engine
