// The events that are not requests the thread answers: handed to the main thread or freed by type, the presence
// tables told of the subscription events on the way.
#include <osipparser2/osip_message.h>

#include "engine/calls/identities.h"
#include "engine/calls/presence.h"
#include "looper/event_thread.h"
#include "looper/message_fields.h"

namespace engine {
namespace {

using namespace sipua;

// A failed SUBSCRIBE for another reason than credentials, a missing user or a timeout means the server does not
// take subscriptions.
void note_subscription_support(const sipua_event& event) {
  const int status = status_of(event.response);
  if (event.response == nullptr || status == 401 || status == 403 || status == 404 || status == 407 || status == 408)
    return;
  const osip_from_t* from = event.response->from;
  if (from != nullptr && from->url != nullptr && from->url->host != nullptr)
    jidentity_set_subscription_support(from->url->host, 0);
}

// True when the event goes to the main thread.
bool shown_to_main_thread(const sipua_event& event) {
  switch (event.type) {
    case SIPUA_REGISTRATION_SUCCESS:
    case SIPUA_REGISTRATION_FAILURE:
    case SIPUA_CALL_INVITE:
    case SIPUA_CALL_REINVITE:
    case SIPUA_CALL_NOANSWER:
    case SIPUA_CALL_PROCEEDING:
    case SIPUA_CALL_RINGING:
    case SIPUA_CALL_ANSWERED:
    case SIPUA_CALL_REDIRECTED:
    case SIPUA_CALL_SERVERFAILURE:
    case SIPUA_CALL_GLOBALFAILURE:
    case SIPUA_CALL_ACK:
    case SIPUA_CALL_CLOSED:
    case SIPUA_CALL_RELEASED:
    case SIPUA_MESSAGE_ANSWERED:
    case SIPUA_MESSAGE_REQUESTFAILURE:
    case SIPUA_MESSAGE_SERVERFAILURE:
    case SIPUA_MESSAGE_GLOBALFAILURE:
      return true;
    case SIPUA_CALL_REQUESTFAILURE: {
      // A 407 is retried by the stack and a 487 answers our own CANCEL: neither is news to the application.
      const int status = status_of(event.response);
      return status != 407 && status != 487;
    }
    case SIPUA_SUBSCRIPTION_PROCEEDING:
      jsubscription_proceeding(&event);
      return false;
    case SIPUA_SUBSCRIPTION_ANSWERED:
      jsubscription_answered(&event);
      return true;
    case SIPUA_SUBSCRIPTION_REDIRECTED:
      jsubscription_redirected(&event);
      return false;
    case SIPUA_SUBSCRIPTION_REQUESTFAILURE:
      jsubscription_requestfailure(&event);
      note_subscription_support(event);
      return status_of(event.response) == 404;
    case SIPUA_SUBSCRIPTION_SERVERFAILURE:
      jsubscription_serverfailure(&event);
      return true;
    case SIPUA_SUBSCRIPTION_GLOBALFAILURE:
      jsubscription_globalfailure(&event);
      return true;
    case SIPUA_SUBSCRIPTION_NOTIFY:
      return jsubscription_notify(&event) >= 0;
    case SIPUA_IN_SUBSCRIPTION_NEW:
      // 1: the watcher ended its subscription and the watchers table freed its slot. A watcher has no
      // outgoing-subscription slot (its sid is 0), so nothing else is freed.
      return jinsubscription_new(&event) != 1;
    default:
      return false;
  }
}

}  // namespace

void treat_by_type(const HandOver& to, event_ptr event) {
  if (shown_to_main_thread(*event)) to.SIPHandler(*event);
}

}  // namespace engine
