// Building the events that name a call, a registration or a subscription.
#include "events/events_for_records.h"

#include "core/sipua_internal.h"

namespace sipua {

// The event gets the ids by value and the messages as clones, so reading them does not depend on
// the dialog or transaction living on.
sipua_event* sipua_event_init_for_call(int type, sipua_call* call, sipua_dialog* dialog,
                                       osip_transaction_t* transaction) {
  if (call == nullptr) return nullptr;
  sipua_event* event = nullptr;
  if (sipua_event_init(&event, type) != 0) return nullptr;
  event->external_reference = call->external_reference;
  event->cid = call->cid;
  if (dialog != nullptr) event->did = dialog->did;
  if (transaction != nullptr) event->tid = transaction->transactionid;
  // A message that cannot be cloned is traced and left null; the event is still returned, so
  // consumers must test request, response and ack.
  _sipua_event_fill_messages(event, transaction);
  return event;
}

sipua_event* sipua_event_init_for_reg(int type, sipua_reg* registration, osip_transaction_t* transaction) {
  if (registration == nullptr) return nullptr;
  sipua_event* event = nullptr;
  if (sipua_event_init(&event, type) != 0) return nullptr;
  event->rid = registration->rid;
  _sipua_event_fill_messages(event, transaction);
  return event;
}

namespace {

// Dialog and transaction ids, state and reason, message copies: what both kinds of subscription events carry.
sipua_event* subscription_event(int type, int state, int reason, sipua_dialog* dialog, osip_transaction_t* transaction)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  sipua_event* event = nullptr;
  if (sipua_event_init(&event, type) != 0) return nullptr;
  // State and reason come in as plain values because sipua_subscribe and sipua_notify are separate
  // types, and each caller reads its own record.
  event->ss_status = state;
  event->ss_reason = reason;
  if (dialog != nullptr) event->did = dialog->did;
  if (transaction != nullptr) event->tid = transaction->transactionid;
  _sipua_event_fill_messages(event, transaction);
  return event;
}

}  // namespace

sipua_event* sipua_event_init_for_subscribe(int type, sipua_subscribe* subscription, sipua_dialog* dialog,
                                            osip_transaction_t* transaction) {
  if (subscription == nullptr) return nullptr;
  // The null test above must come first, as both fields are read before the helper runs.
  sipua_event* event = subscription_event(type, subscription->ss_status, subscription->ss_reason, dialog, transaction);
  if (event != nullptr) event->sid = subscription->sid;
  return event;
}

sipua_event* sipua_event_init_for_notify(int type, sipua_notify* subscription, sipua_dialog* dialog,
                                         osip_transaction_t* transaction) {
  if (subscription == nullptr) return nullptr;
  sipua_event* event = subscription_event(type, subscription->ss_status, subscription->ss_reason, dialog, transaction);
  // A subscribe event sets sid instead; the two ids keep the two kinds of subscription apart.
  if (event != nullptr) event->nid = subscription->nid;
  return event;
}

int report_subscribe_event(int type, sipua_subscribe* subscription, sipua_dialog* dialog,
                           osip_transaction_t* transaction) {
  // A result of 0 means queued or never built, since report_event takes a null event as nothing to
  // report. An event the queue refuses is freed by sipua_event_add, and its error comes back here.
  return report_event(sipua_event_init_for_subscribe(type, subscription, dialog, transaction));
}

int report_notify_event(int type, sipua_notify* subscription, sipua_dialog* dialog, osip_transaction_t* transaction) {
  return report_event(sipua_event_init_for_notify(type, subscription, dialog, transaction));
}

int report_call_event(int type, sipua_call* call, sipua_dialog* dialog, osip_transaction_t* transaction) {
  // The event must not be touched once handed over, as a consumer may already have taken and freed
  // it.
  return report_event(sipua_event_init_for_call(type, call, dialog, transaction));
}

}  // namespace sipua
