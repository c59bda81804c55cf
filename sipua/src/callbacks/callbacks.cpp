// Which callback serves which event of the four transaction machines, and the owner records they read.
#include "callbacks/callbacks.h"

#include <utility>

#include "core/sipua_internal.h"

namespace sipua {

namespace {

// Event kinds of libosip2's four transaction machines are bound to their handlers on one osip_t.
// Received answers are split by status class, with the INVITE and non-INVITE client machines
// sharing a handler; sent answers share a single one, as do the listed requests other than
// REGISTER. Kill and transport-error events have setters of their own, each with one handler for
// the four machines. The owner record that ties a transaction to its call or dialog hangs on its
// instance pointer and is released here too.
void set_answer_and_request_callbacks(osip_t* osip) {
  const std::pair<int, osip_message_cb_t> handlers[] = {
      {OSIP_ICT_STATUS_1XX_RECEIVED, cb_rcv1xx},           {OSIP_NICT_STATUS_1XX_RECEIVED, cb_rcv1xx},
      {OSIP_ICT_STATUS_2XX_RECEIVED, cb_rcv2xx},           {OSIP_NICT_STATUS_2XX_RECEIVED, cb_rcv2xx},
      {OSIP_ICT_STATUS_3XX_RECEIVED, cb_rcv3xx},           {OSIP_NICT_STATUS_3XX_RECEIVED, cb_rcv3xx},
      {OSIP_ICT_STATUS_4XX_RECEIVED, cb_rcv4xx},           {OSIP_NICT_STATUS_4XX_RECEIVED, cb_rcv4xx},
      {OSIP_ICT_STATUS_5XX_RECEIVED, cb_rcv5xx},           {OSIP_NICT_STATUS_5XX_RECEIVED, cb_rcv5xx},
      {OSIP_ICT_STATUS_6XX_RECEIVED, cb_rcv6xx},           {OSIP_NICT_STATUS_6XX_RECEIVED, cb_rcv6xx},
      {OSIP_NIST_REGISTER_RECEIVED, cb_rcvregister},       {OSIP_NIST_BYE_RECEIVED, cb_rcvrequest},
      {OSIP_NIST_OPTIONS_RECEIVED, cb_rcvrequest},         {OSIP_NIST_INFO_RECEIVED, cb_rcvrequest},
      {OSIP_NIST_NOTIFY_RECEIVED, cb_rcvrequest},          {OSIP_NIST_SUBSCRIBE_RECEIVED, cb_rcvrequest},
      {OSIP_NIST_UNKNOWN_REQUEST_RECEIVED, cb_rcvrequest}, {OSIP_IST_STATUS_1XX_SENT, cb_snd123456xx},
      {OSIP_NIST_STATUS_1XX_SENT, cb_snd123456xx},         {OSIP_IST_STATUS_2XX_SENT, cb_snd123456xx},
      {OSIP_NIST_STATUS_2XX_SENT, cb_snd123456xx},         {OSIP_IST_STATUS_3XX_SENT, cb_snd123456xx},
      {OSIP_NIST_STATUS_3XX_SENT, cb_snd123456xx},         {OSIP_IST_STATUS_4XX_SENT, cb_snd123456xx},
      {OSIP_NIST_STATUS_4XX_SENT, cb_snd123456xx},         {OSIP_IST_STATUS_5XX_SENT, cb_snd123456xx},
      {OSIP_NIST_STATUS_5XX_SENT, cb_snd123456xx},         {OSIP_IST_STATUS_6XX_SENT, cb_snd123456xx},
      {OSIP_NIST_STATUS_6XX_SENT, cb_snd123456xx},
  };
  for (const auto& [kind, callback] : handlers) osip_set_message_callback(osip, kind, callback);
}

}  // namespace

// Through libosip2's accessors: they keep the value apart from the your_instance field.
void __sipua_delete_jinfo(osip_transaction_t* transaction) {
  // Frees only the record, not the call or dialog it names; clearing the pointer afterwards keeps
  // later callbacks and a second call from reaching freed memory.
  osip_free(osip_transaction_get_your_instance(transaction));
  osip_transaction_set_your_instance(transaction, nullptr);
}

void sipua_set_callbacks(osip_t* osip) {
  osip_set_cb_send_message(osip, cb_snd_message);
  // The kind still reaches the callback as an argument, so the shared handler can tell the
  // machines apart.
  for (int kind :
       {OSIP_ICT_KILL_TRANSACTION, OSIP_IST_KILL_TRANSACTION, OSIP_NICT_KILL_TRANSACTION, OSIP_NIST_KILL_TRANSACTION})
    osip_set_kill_transaction_callback(osip, kind, cb_xixt_kill_transaction);
  for (int kind :
       {OSIP_ICT_TRANSPORT_ERROR, OSIP_IST_TRANSPORT_ERROR, OSIP_NICT_TRANSPORT_ERROR, OSIP_NIST_TRANSPORT_ERROR})
    osip_set_transport_error_callback(osip, kind, cb_transport_error);
  // Message callbacks have one slot per kind, so if this call and the next name the same kind, the
  // later one wins.
  set_answer_and_request_callbacks(osip);
  set_notice_callbacks(osip);
}

}  // namespace sipua
