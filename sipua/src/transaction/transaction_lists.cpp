// Helpers over the transaction lists of dialogs and of the context's release list.
#include "transaction/transaction_lists.h"

#include <cstring>

#include "common/osip_list_range.h"
#include "core/sipua_internal.h"
#include "transaction/finished_answers.h"

namespace sipua {

// Searches and unlinks transactions on a caller's list, frees them, and counts what is still
// alive. Unlinking and freeing are separate steps: remove_from_list leaves the transaction itself
// intact, and free_transaction does not look at the dialog or release list that held it. A caller
// therefore unlinks first and frees afterwards, or the list keeps a dangling pointer.
osip_transaction_t* newest_with_method(osip_list_t* transactions, const char* method) {
  // The walk stops at the first match, which is the newest only because the list runs newest
  // first.
  for (osip_transaction_t* transaction : elements_of<osip_transaction_t>(transactions)) {
    // The CSeq method is known from the transaction's creation, before its machine has run.
    if (transaction->cseq != nullptr && transaction->cseq->method != nullptr &&
        strcmp(transaction->cseq->method, method) == 0)
      return transaction;
  }
  return nullptr;
}

bool remove_from_list(osip_list_t* transactions, const osip_transaction_t* transaction) {
  osip_list_iterator_t position;
  for (void* element = osip_list_get_first(transactions, &position); osip_list_iterator_has_elem(position);
       element = osip_list_get_next(&position)) {
    if (element == transaction) {
      // Drops the list's node, not the transaction, which the caller now owns.
      osip_list_iterator_remove(&position);
      return true;
    }
  }
  return false;
}

void free_transaction(osip_transaction_t* transaction) {
  __sipua_delete_jinfo(transaction);
  remove_transaction(transaction);
  // Must come last, since both calls above still use the pointer.
  osip_transaction_free2(transaction);
}

time_t transaction_age(const osip_transaction_t* transaction, time_t now) { return now - transaction->birth_time; }

int live_transaction_count() {
  osip_t* osip = sipua_ctx.fixed.osip;
  return osip_list_size(&osip->osip_ict_transactions) + osip_list_size(&osip->osip_ist_transactions) +
         osip_list_size(&osip->osip_nict_transactions) + osip_list_size(&osip->osip_nist_transactions) +
         static_cast<int>(finished_answer_count());
}

}  // namespace sipua
