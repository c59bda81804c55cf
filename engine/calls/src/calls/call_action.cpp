// The call event dispatcher of the call table: each call event to its handler, with empty codec orders, and the
// OPTIONS requests answered as the SIP event thread answers them.
#include <osipparser2/osip_message.h>

#include <cstring>

#include "engine/calls/call_handlers.h"
#include "looper/stack_answers.h"

namespace engine {
namespace {

constexpr const char* kNoOrder = "";

bool is_options(const sipua_event& event) {
  const osip_message_t* request = event.request;
  return request != nullptr && request->sip_method != nullptr && std::strcmp(request->sip_method, "OPTIONS") == 0;
}

// An OPTIONS of the event answered: 0; -1 for any other request.
int answer_options(const sipua_event& event, bool in_dialog) {
  if (!is_options(event)) return -1;
  if (in_dialog)
    answer_options_in_dialog(event.tid, event.cid);
  else
    answer_options_outside_dialog(event.tid);
  return 0;
}

}  // namespace

int call_action(const sipua_event* event) {
  if (event == nullptr) return -1;
  switch (event->type) {
    case sipua::SIPUA_CALL_INVITE:
      return call_new(event, kNoOrder, kNoOrder);
    case sipua::SIPUA_CALL_REINVITE:
      return call_modified(event, kNoOrder, kNoOrder);
    case sipua::SIPUA_CALL_PROCEEDING:
      return call_proceeding(event);
    case sipua::SIPUA_CALL_RINGING:
      return call_ringing(event, kNoOrder, kNoOrder);
    case sipua::SIPUA_CALL_ANSWERED:
      return call_answered(event, kNoOrder, kNoOrder);
    case sipua::SIPUA_CALL_REDIRECTED:
      return call_redirected(event);
    case sipua::SIPUA_CALL_REQUESTFAILURE:
      return call_requestfailure(event);
    case sipua::SIPUA_CALL_SERVERFAILURE:
      return call_serverfailure(event);
    case sipua::SIPUA_CALL_GLOBALFAILURE:
      return call_globalfailure(event);
    case sipua::SIPUA_CALL_ACK:
      return call_ack(event, kNoOrder, kNoOrder);
    case sipua::SIPUA_CALL_CLOSED:
    case sipua::SIPUA_CALL_RELEASED:
      return call_closed(event);
    case sipua::SIPUA_CALL_MESSAGE_NEW:
      return answer_options(*event, true);
    case sipua::SIPUA_MESSAGE_NEW:
      return answer_options(*event, false);
    default:
      return -1;
  }
}

}  // namespace engine
