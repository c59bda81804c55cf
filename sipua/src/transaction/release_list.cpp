// The context's release list, and the chain that keeps transactions when the list cannot grow.
#include "transaction/release_list.h"

#include "core/sipua_internal.h"
#include "transaction/transaction_lists.h"

namespace sipua {

namespace {

// Chained through the reserved field libosip2 leaves to its users (the owner record sits in another), so that
// keeping a transaction here allocates nothing.
osip_transaction_t* stranded = nullptr;

osip_transaction_t* next_stranded(osip_transaction_t* transaction) {
  return static_cast<osip_transaction_t*>(osip_transaction_get_reserved2(transaction));
}

bool list_for_release(osip_transaction_t* transaction) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  return osip_list_add(&sipua_ctx.transactions, transaction, 0) >= 0;
}

// Turns the list round in place.
void reverse_nodes(osip_list_t* list) {
  __node_t* reversed = nullptr;
  for (__node_t* node = list->node; node != nullptr;) {
    __node_t* next = node->next;
    node->next = reversed;
    reversed = node;
    node = next;
  }
  list->node = reversed;
}

}  // namespace

void release_later(osip_transaction_t* transaction) {
  __sipua_delete_jinfo(transaction);
  wake_for_release_list();
  if (list_for_release(transaction)) return;
  SIPUA_TRACE(trace_error, "sipua: no memory to list a transaction for release, kept aside (id=%i)\n",
              transaction->transactionid);
  osip_transaction_set_reserved2(transaction, stranded);
  stranded = transaction;
}

void list_stranded_transactions() {
  while (stranded != nullptr) {
    osip_transaction_t* next = next_stranded(stranded);
    if (!list_for_release(stranded)) return;
    osip_transaction_set_reserved2(stranded, nullptr);
    stranded = next;
  }
}

bool nothing_to_release() { return osip_list_eol(&sipua_ctx.transactions, 0) && stranded == nullptr; }

void free_release_list() {
  osip_list_t* waiting = &sipua_ctx.transactions;
  // The list is newest first and libosip2 looks for each leaving transaction from the oldest: turned round, every
  // one is found at the head instead of at the end of a walk over all the others.
  reverse_nodes(waiting);
  while (!osip_list_eol(waiting, 0)) {
    auto* transaction = static_cast<osip_transaction_t*>(osip_list_get(waiting, 0));
    if (transaction_terminated(transaction)) SIPUA_TRACE(trace_info, "Release a terminated transaction\n");
    osip_list_remove(waiting, 0);
    free_transaction(transaction);
  }
  while (osip_transaction_t* transaction = stranded) {
    stranded = next_stranded(transaction);
    free_transaction(transaction);
  }
}

}  // namespace sipua
