// The callbacks that only trace: requests sent, requests and answers retransmitted, INVITE, ACK and CANCEL received.
#include <utility>

#include "callbacks/callbacks.h"
#include "core/sipua_internal.h"

namespace sipua {

namespace {

// Writes one trace line per transaction notice and changes no call, dialog or subscription.
// set_notice_callbacks ties each oSIP event kind to one of these functions, and several kinds may
// share one. First sends and receipts are traced at trace_detail_more, retransmissions at
// trace_info, so repeats can be seen without the finer detail. The functions read the
// transaction's id without a test, so the stack must pass a transaction.
void cb_rcvinvite(int, osip_transaction_t* transaction, osip_message_t*) {
  SIPUA_TRACE(trace_detail_more, "cb_rcvinvite (id=%i)\n", transaction->transactionid);
}
// Like cb_rcvinvite, this writes its line directly and ends it with a bare newline; going through
// trace_callback would change the ending to "\r\n".
void cb_rcvack(int, osip_transaction_t* transaction, osip_message_t*) {
  SIPUA_TRACE(trace_detail_more, "cb_rcvack (id=%i)\n", transaction->transactionid);
}
// Stands for a repeated ACK, which has its own event kind and name, yet is traced at the level of
// the first one.
void cb_rcvack2(int, osip_transaction_t* transaction, osip_message_t*) {
  trace_callback(trace_detail_more, "cb_rcvack2", transaction);
}
// In SIP a CANCEL runs in a transaction of its own, so this is tied to a non-INVITE server event
// and the id traced is not that of the INVITE it cancels.
void cb_rcvcancel(int, osip_transaction_t* transaction, osip_message_t*) {
  trace_callback(trace_detail_more, "cb_rcvcancel", transaction);
}
void cb_sndinvite(int, osip_transaction_t* transaction, osip_message_t*) {
  trace_callback(trace_detail_more, "cb_sndinvite", transaction);
}
// An INVITE client transaction itself sends the ACK for 3xx to 6xx answers. The ACK for a 2xx is
// sent outside that transaction in SIP, so it leaves no line here.
void cb_sndack(int, osip_transaction_t* transaction, osip_message_t*) {
  trace_callback(trace_detail_more, "cb_sndack", transaction);
}
void cb_sndregister(int, osip_transaction_t* transaction, osip_message_t*) {
  trace_callback(trace_detail_more, "cb_sndregister", transaction);
}
void cb_sndbye(int, osip_transaction_t* transaction, osip_message_t*) {
  trace_callback(trace_detail_more, "cb_sndbye", transaction);
}
void cb_sndcancel(int, osip_transaction_t* transaction, osip_message_t*) {
  trace_callback(trace_detail_more, "cb_sndcancel", transaction);
}
void cb_sndinfo(int, osip_transaction_t* transaction, osip_message_t*) {
  trace_callback(trace_detail_more, "cb_sndinfo", transaction);
}
void cb_sndoptions(int, osip_transaction_t* transaction, osip_message_t*) {
  trace_callback(trace_detail_more, "cb_sndoptions", transaction);
}
// The trace keeps the name the application's trace log has always shown.
void cb_sndsubscribe(int, osip_transaction_t* transaction, osip_message_t*) {
  trace_callback(trace_detail_more, "cb_sndsubscibe", transaction);
}
void cb_sndnotify(int, osip_transaction_t* transaction, osip_message_t*) {
  trace_callback(trace_detail_more, "cb_sndnotify", transaction);
}
void cb_sndunkrequest(int, osip_transaction_t* transaction, osip_message_t*) {
  trace_callback(trace_detail_more, "cb_sndunkrequest", transaction);
}
// Shared by INVITE and non-INVITE client transactions, for repeated 2xx and for repeated 3xx to
// 6xx answers; the line does not tell which.
void cb_rcvresp_retransmission(int, osip_transaction_t* transaction, osip_message_t*) {
  trace_callback(trace_info, "cb_rcvresp_retransmission", transaction);
}
void cb_sndreq_retransmission(int, osip_transaction_t* transaction, osip_message_t*) {
  trace_callback(trace_info, "cb_sndreq_retransmission", transaction);
}
// The server side's counterpart: it covers repeated final answers of both transaction types, again
// without telling the class.
void cb_sndresp_retransmission(int, osip_transaction_t* transaction, osip_message_t*) {
  trace_callback(trace_info, "cb_sndresp_retransmission", transaction);
}
void cb_rcvreq_retransmission(int, osip_transaction_t* transaction, osip_message_t*) {
  trace_callback(trace_info, "cb_rcvreq_retransmission", transaction);
}

}  // namespace

// oSIP keeps one message callback per event kind. A kind listed here that is given another
// callback later loses its trace, and one that had a callback before loses that, so the table
// should hold just kinds that need no other handling.
void set_notice_callbacks(osip_t* osip) {
  const std::pair<int, osip_message_cb_t> notices[] = {
      {OSIP_ICT_INVITE_SENT, cb_sndinvite},
      {OSIP_ICT_ACK_SENT, cb_sndack},
      {OSIP_ICT_INVITE_SENT_AGAIN, cb_sndreq_retransmission},
      {OSIP_NICT_REQUEST_SENT_AGAIN, cb_sndreq_retransmission},
      {OSIP_ICT_STATUS_2XX_RECEIVED_AGAIN, cb_rcvresp_retransmission},
      {OSIP_ICT_STATUS_3456XX_RECEIVED_AGAIN, cb_rcvresp_retransmission},
      {OSIP_NICT_STATUS_2XX_RECEIVED_AGAIN, cb_rcvresp_retransmission},
      {OSIP_NICT_STATUS_3456XX_RECEIVED_AGAIN, cb_rcvresp_retransmission},
      {OSIP_IST_INVITE_RECEIVED, cb_rcvinvite},
      {OSIP_IST_ACK_RECEIVED, cb_rcvack},
      {OSIP_IST_ACK_RECEIVED_AGAIN, cb_rcvack2},
      {OSIP_IST_INVITE_RECEIVED_AGAIN, cb_rcvreq_retransmission},
      {OSIP_NIST_REQUEST_RECEIVED_AGAIN, cb_rcvreq_retransmission},
      {OSIP_IST_STATUS_2XX_SENT_AGAIN, cb_sndresp_retransmission},
      {OSIP_IST_STATUS_3456XX_SENT_AGAIN, cb_sndresp_retransmission},
      {OSIP_NIST_STATUS_2XX_SENT_AGAIN, cb_sndresp_retransmission},
      {OSIP_NIST_STATUS_3456XX_SENT_AGAIN, cb_sndresp_retransmission},
      {OSIP_NICT_REGISTER_SENT, cb_sndregister},
      {OSIP_NICT_BYE_SENT, cb_sndbye},
      {OSIP_NICT_CANCEL_SENT, cb_sndcancel},
      {OSIP_NICT_INFO_SENT, cb_sndinfo},
      {OSIP_NICT_OPTIONS_SENT, cb_sndoptions},
      {OSIP_NICT_SUBSCRIBE_SENT, cb_sndsubscribe},
      {OSIP_NICT_NOTIFY_SENT, cb_sndnotify},
      {OSIP_NICT_UNKNOWN_REQUEST_SENT, cb_sndunkrequest},
      {OSIP_NIST_CANCEL_RECEIVED, cb_rcvcancel},
  };
  for (const auto& [kind, callback] : notices) osip_set_message_callback(osip, kind, callback);
}

}  // namespace sipua
