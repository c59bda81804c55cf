// Final 2xx answers to own requests: registration periods, confirmed and replaced call dialogs, success events.
#include <strings.h>

#include <cstring>

#include "callbacks/callbacks.h"
#include "events/events_for_records.h"
#include "core/sipua_internal.h"
#include "transport/transport.h"

namespace sipua {

namespace {

// The registrar's grant plus a minute keeps the refresh ahead of it.
constexpr int kRefreshMargin = 60;

void shorten_period_to(sipua_reg* registration, int granted) {
  if (granted < registration->reg_period - kRefreshMargin) registration->reg_period = granted + kRefreshMargin;
}

void registration_answered(osip_transaction_t* transaction, osip_message_t* answer) {
  sipua_reg* registration = nullptr;
  if (_sipua_reg_find(&registration, transaction) != 0) return;
  osip_header_t* expires = nullptr;
  osip_message_get_expires(answer, 0, &expires);
  if (expires != nullptr && expires->hvalue != nullptr) {
    int granted = osip_atoi(expires->hvalue);
    if (granted > 0) shorten_period_to(registration, granted);
  }
  _sipua_update_expires_according_to_contact(registration, transaction, answer);
  report_event(sipua_event_init_for_reg(SIPUA_REGISTRATION_SUCCESS, registration, transaction));
  registration->retry = 0;
}

// A missing tag value still matches; a missing tag or another value is a second forked party.
bool answer_matches_dialog(osip_message_t* answer, const osip_dialog* dialog) {
  osip_generic_param_t* tag = answer->to != nullptr ? find_param(&answer->to->gen_params, "tag") : nullptr;
  if (tag == nullptr) return false;
  return tag->gvalue == nullptr || std::strcmp(tag->gvalue, dialog->remote_tag) == 0;
}

// The PRACKs sent in the early dialog used CSeq numbers the new dialog must not reuse.
void replace_with_forked_dialog(sipua_dialog* dialog, osip_message_t* answer) {
  osip_dialog* replacement = replace_dialog_from(dialog, answer);
  if (replacement == nullptr) return;
  replacement->local_cseq += dialog->min_cseq;
  dialog->min_cseq = 0;
  SIPUA_TRACE(trace_warning, "The dialog has been replaced with the new one from 200ok.\r\n");
}

void cb_rcv2xx_4invite(jinfo* owner, osip_transaction_t* transaction, osip_message_t* answer) {
  sipua_dialog* dialog = owner->dialog;
  if (dialog == nullptr) dialog = establish_caller_dialog(owner, transaction, answer);
  if (dialog == nullptr || dialog->dialog == nullptr) return;
  if (answer_matches_dialog(answer, dialog->dialog)) {
    osip_dialog_update_route_set_as_uac(dialog->dialog, answer);
    osip_dialog_set_state(dialog->dialog, DIALOG_CONFIRMED);
  } else {
    replace_with_forked_dialog(dialog, answer);
  }
  sipua_dialog_set_state(dialog, PROGRESS_ANSWERED);
  report_call_event(SIPUA_CALL_ANSWERED, owner->call, dialog, transaction);
}

void request_answered(jinfo* owner, osip_transaction_t* transaction, osip_message_t* answer) {
  if (owner->dialog != nullptr) owner->dialog->retry = 0;
  if (owner->call != nullptr) owner->call->retry = 0;
  // Answers to SUBSCRIBE, and to the NOTIFYs of incoming subscriptions, concern the subscription records.
  if (answers(answer, "SUBSCRIBE") || (answers(answer, "NOTIFY") && owner->in_subscription != nullptr)) return;
  if (answers(answer, "INVITE")) {
    cb_rcv2xx_4invite(owner, transaction, answer);
  } else if (answers(answer, "BYE")) {
    if (owner->dialog != nullptr) sipua_dialog_set_state(owner->dialog, PROGRESS_CLOSED);
    report_call_event(SIPUA_CALL_MESSAGE_ANSWERED, owner->call, owner->dialog, transaction);
  } else if (owner->call != nullptr) {
    report_call_event(SIPUA_CALL_MESSAGE_ANSWERED, owner->call, owner->dialog, transaction);
  } else if (owner->subscription == nullptr && owner->in_subscription == nullptr) {
    report_event(sipua_event_init_for_message(SIPUA_MESSAGE_ANSWERED, transaction));
  }
}

}  // namespace

int _sipua_update_expires_according_to_contact(sipua_reg* registration, osip_transaction_t* transaction,
                                               osip_message_t* answer) {
  if (registration == nullptr || transaction == nullptr || transaction->orig_request == nullptr)
    return SIPUA_BADPARAMETER;
  // With several Contacts of its own the REGISTER does not say which binding the answer's expiry is for.
  if (osip_list_size(&transaction->orig_request->contacts) != 1) return SIPUA_OK;
  for (int position = 0; position < osip_list_size(&answer->contacts); ++position) {
    auto* contact = static_cast<osip_contact_t*>(osip_list_get(&answer->contacts, position));
    osip_generic_param_t* line = contact->url != nullptr ? find_param(&contact->url->url_params, "line") : nullptr;
    if (line == nullptr || line->gvalue == nullptr || strcasecmp(line->gvalue, registration->line) != 0) continue;
    osip_generic_param_t* expires = find_param(&contact->gen_params, "expires");
    if (expires != nullptr && expires->gvalue != nullptr) shorten_period_to(registration, osip_atoi(expires->gvalue));
    return SIPUA_OK;
  }
  return SIPUA_NOTFOUND;
}

void cb_rcv2xx(int, osip_transaction_t* transaction, osip_message_t* answer) {
  trace_callback(trace_detail_more, "cb_rcv2xx", transaction);
  udp_tl_learn_port_from_via(answer);
  if (answers(answer, "PUBLISH")) {
    report_event(sipua_event_init_for_message(SIPUA_MESSAGE_ANSWERED, transaction));
  } else if (answers(answer, "REGISTER")) {
    registration_answered(transaction, answer);
  } else if (jinfo* owner = owner_of(transaction)) {
    request_answered(owner, transaction, answer);
  }
}

}  // namespace sipua
