// The end of a call: final failures of our INVITE, and the call closed or released by the stack.
//
// A record reserved for our call is freed by every final failure and by the release of a call that timed out, so
// no reservation outlives its call.
#include "calls/call_media.h"
#include "calls/call_setup.h"
#include "common/fixed_text.h"
#include "engine/calls/call_handlers.h"

namespace engine {
namespace {

void take_final_answer(call& record, const sipua_event& event) {
  if (event.response == nullptr) return;
  record.status_code = event.response->status_code;
  tvx::copy_text(record.reason_phrase, event.response->reason_phrase);
}

// Stops the media of the call's record and frees it: 0, or -1 without record.
int end_failed_call(const sipua_event* event, bool keep_answer) {
  if (event == nullptr) return -1;
  call* record = answered_call(*event);
  if (record == nullptr) return -1;
  stop_call_media(*record);
  if (keep_answer) take_final_answer(*record, *event);
  free_call(*record);
  return 0;
}

}  // namespace

int call_redirected(const sipua_event* event) { return end_failed_call(event, false); }

int call_serverfailure(const sipua_event* event) { return end_failed_call(event, true); }

int call_globalfailure(const sipua_event* event) { return end_failed_call(event, true); }

int call_requestfailure(const sipua_event* event) {
  if (event == nullptr) return 0;
  int status = event->response != nullptr ? event->response->status_code : 0;
  if (status == 401 || status == 407) return 0;
  end_failed_call(event, true);
  return 0;
}

int call_closed(const sipua_event* event) {
  if (event == nullptr) return -1;
  call* record = in_use_call(event->cid);
  if (record == nullptr) record = reserved_call(event->cid);
  if (record == nullptr) return -1;
  stop_call_media(*record);
  free_call(*record);
  return 0;
}

}  // namespace engine
