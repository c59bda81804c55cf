// Creating, finding and freeing transactions.
#include "core/osip_list_range.h"
#include "core/sipua_internal.h"

namespace sipua {

namespace {

// Takes the transaction off its machine's list too, when it is still on one.
void free_transaction(osip_transaction_t* transaction) {
  __sipua_delete_jinfo(transaction);
  osip_remove_transaction(sipua_ctx.osip, transaction);
  osip_transaction_free2(transaction);
}

}  // namespace

int _sipua_transaction_init(osip_transaction_t** out, osip_fsm_type_t kind, osip_t* osip, osip_message_t* message) {
  int result = osip_transaction_init(out, kind, osip, message);
  if (result != 0) return result;
  osip_srv_record_t record{};
  if (_sipua_srv_lookup(*out, message, &record) >= 0) osip_transaction_set_srv_record(*out, &record);
  return SIPUA_OK;
}

int sipua_transaction_find(int tid, osip_transaction_t** out) {
  *out = nullptr;
  for (osip_transaction_t* transaction : elements_of<osip_transaction_t>(&sipua_ctx.transactions)) {
    if (transaction->transactionid == tid) {
      *out = transaction;
      return SIPUA_OK;
    }
  }
  return SIPUA_NOTFOUND;
}

bool _sipua_transaction_terminated(const osip_transaction_t* transaction) {
  return transaction->state == ICT_TERMINATED || transaction->state == IST_TERMINATED ||
         transaction->state == NICT_TERMINATED || transaction->state == NIST_TERMINATED;
}

void _sipua_release_transaction_list(osip_list_t* transactions) {
  while (!osip_list_eol(transactions, 0)) {
    auto* transaction = static_cast<osip_transaction_t*>(osip_list_get(transactions, 0));
    if (_sipua_transaction_terminated(transaction)) SIPUA_TRACE(trace_info, "Release a terminated transaction\n");
    osip_list_remove(transactions, 0);
    free_transaction(transaction);
  }
}

void sipua_kill_transaction(osip_list_t* transactions) {
  if (!osip_list_eol(transactions, 0))
    SIPUA_TRACE(trace_error, "module sfp: _osip_kill_transaction transaction should be released by modules!\n");
  while (!osip_list_eol(transactions, 0)) {
    auto* transaction = static_cast<osip_transaction_t*>(osip_list_get(transactions, 0));
    osip_list_remove(transactions, 0);
    free_transaction(transaction);
  }
}

}  // namespace sipua
