// One pass of the SIP event thread: credentials, the stack's own actions, re-typing of message-waiting, publication,
// un-registration and subscription ends, then the treatment by type.
#include <osipparser2/osip_message.h>

#include "engine/calls/identities.h"
#include "engine/calls/main_looper.h"
#include "engine/calls/presence.h"
#include "looper/event_thread.h"
#include "looper/message_fields.h"
#include "looper/stack_lock.h"

namespace engine {
namespace {

using sipua::sipua_event;

// Step 2: a challenged request of a known user gets the account's credentials from the main thread first.
void ask_for_credentials(const HandOver& to, const sipua_event& event) {
  const int status = status_of(event.response);
  if ((status != 401 && status != 407) || event.request == nullptr) return;
  const osip_from_t* from = event.request->from;
  if (from == nullptr || from->url == nullptr || from->url->username == nullptr || from->url->host == nullptr) return;
  std::vector<std::string> info{from->url->username, from->url->host};
  if (auto realm = challenge_realm(event.response)) info.push_back(*realm);
  to.AddAuthInfo(std::move(info));
}

bool is_message_waiting(const sipua_event& event) {
  return (event.type == sipua::SIPUA_MESSAGE_NEW || event.type == sipua::SIPUA_SUBSCRIPTION_NOTIFY) &&
         cseq_method_is(event.request, "NOTIFY") && NMainLooper::IsVoicemailMessage(event.request);
}

bool is_publication_answered(const sipua_event& event) {
  return cseq_method_is(event.response, "PUBLISH") && status_of(event.response) == 200;
}

bool is_unregistration_done(const sipua_event& event) {
  const int status = status_of(event.response);
  return event.rid > 0 && event.response != nullptr && status != 401 && status != 407 &&
         expires_reads_zero(event.request);
}

void hand_over_as(const HandOver& to, event_ptr event, int type) {
  event->type = type;
  to.SIPHandler(*event);
}

// Step 9: the stack and the identity list forget the registration before the main thread hears of it.
void hand_over_unregistration(const HandOver& to, event_ptr event) {
  const int rid = event->rid;
  with_stack_lock([rid] { sipua::sipua_register_remove(rid); });
  jidentity_unload(rid, JIDENTITY_BY_RID);
  hand_over_as(to, std::move(event), sipua::SIPUA_REGISTRATION_TERMINATED);
}

// Step 10: true when the event ended the subscription and is done with.
bool treat_subscription_end(const HandOver& to, event_ptr& event) {
  if (event->ss_status == sipua::SIPUA_SS_TERMINATED) {
    event->type = sipua::SIPUA_SUBSCRIPTION_CLOSED;
    to.SIPHandler(*event);
    free_subscription_slot(event->sid);
    event.reset();
    return true;
  }
  if (!expires_reads_zero(event->request)) return false;
  free_subscription_slot(event->sid);
  hand_over_as(to, std::move(event), sipua::SIPUA_SUBSCRIPTION_CLOSED);
  return true;
}

}  // namespace

void free_subscription_slot(int sid) {
  if (sid <= 0) return;
  if (const auto slot = jsubscription_match_subscription(sid)) jsubscription_remove(&*slot);
}

void run_event_pass(const HandOver& to, event_ptr event) {
  if (event != nullptr) ask_for_credentials(to, *event);
  bool handled = false;
  with_stack_lock([&] {
    handled = sipua::sipua_default_action(event.get()) == 0;
    sipua::sipua_automatic_refresh();
  });
  // The stack delivers a terminating NOTIFY a second time, marked, when it already reported it as the subscription's.
  if (event == nullptr || handled || event->duplicate != 0) return;
  if (event->request != nullptr && status_of(event->response) == 423 && NMainLooper::AutoAdjustExpireTime(*event))
    return;
  if (is_message_waiting(*event)) return hand_over_as(to, std::move(event), sipua::SIPUA_SUBSCRIPTION_NOTIFY);
  if (is_publication_answered(*event)) return hand_over_as(to, std::move(event), sipua::SIPUA_PUBLISH_ANSWERED);
  if (is_unregistration_done(*event)) return hand_over_unregistration(to, std::move(event));
  if (event->sid > 0 && treat_subscription_end(to, event)) return;
  if (event->type == sipua::SIPUA_MESSAGE_NEW) return answer_request_outside_dialog(to, std::move(event));
  if (event->type == sipua::SIPUA_CALL_MESSAGE_NEW) return answer_request_in_call(to, std::move(event));
  treat_by_type(to, std::move(event));
}

void HandOver::SIPHandler(const sipua::sipua_event& event) const {
  main_thread_.run_and_wait([this, copy = event] { delegate_.SIPHandler(copy); });
}

void HandOver::AddAuthInfo(std::vector<std::string> info) const {
  main_thread_.run_and_wait([this, info = std::move(info)] { delegate_.AddAuthInfo(info); });
}

}  // namespace engine
