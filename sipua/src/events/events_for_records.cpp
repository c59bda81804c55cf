// Building the events that name a call or a registration.
#include "events/events_for_records.h"

#include "core/sipua_internal.h"

namespace sipua {

sipua_event* sipua_event_init_for_call(int type, sipua_call* call, sipua_dialog* dialog,
                                       osip_transaction_t* transaction) {
  if (call == nullptr) return nullptr;
  sipua_event* event = nullptr;
  if (sipua_event_init(&event, type) != 0) return nullptr;
  event->external_reference = call->external_reference;
  event->cid = call->cid;
  if (dialog != nullptr) event->did = dialog->did;
  if (transaction != nullptr) event->tid = transaction->transactionid;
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

int report_call_event(int type, sipua_call* call, sipua_dialog* dialog, osip_transaction_t* transaction) {
  return report_event(sipua_event_init_for_call(type, call, dialog, transaction));
}

}  // namespace sipua
