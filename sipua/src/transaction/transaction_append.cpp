// Appending a new transaction to libosip2's list of its kind without walking the list.
#include "transaction/transaction_append.h"

#include <array>
#include <unordered_set>

namespace sipua {

namespace {

// The last node of one of libosip2's four lists, as last seen; null until found.
struct remembered_tail {
  osip_list_t* list;
  __node_t* node;
};
std::array<remembered_tail, 4> tails GUARDED_BY(global_lock){};
// The transactions now on one of the lists.
std::unordered_set<const osip_transaction_t*> listed GUARDED_BY(global_lock);

osip_list_t* list_of_kind(osip_t* osip, osip_fsm_type_t kind) {
  switch (kind) {
    case ICT:
      return &osip->osip_ict_transactions;
    case IST:
      return &osip->osip_ist_transactions;
    case NICT:
      return &osip->osip_nict_transactions;
    case NIST:
      return &osip->osip_nist_transactions;
  }
  return nullptr;
}

// The list's last node; walks only from the remembered tail (or from the head when none is remembered).
__node_t* last_node(remembered_tail& tail, osip_list_t* list) {
  if (tail.list != list) tail = remembered_tail{list, nullptr};
  __node_t* node = tail.node != nullptr ? tail.node : list->node;
  while (node != nullptr && node->next != nullptr) node = node->next;
  return node;
}

// Links the nodes of `added` after the list's last node; `added` is left empty.
void append_nodes(remembered_tail& tail, osip_list_t* list, osip_list_t* added) {
  if (added->node == nullptr) return;
  __node_t* last = last_node(tail, list);
  if (last == nullptr)
    list->node = added->node;
  else
    last->next = added->node;
  list->nb_elt += added->nb_elt;
  tail.node = last_node(tail, list);
  *added = osip_list_t{0, nullptr};
}

// libosip2 appends to an empty list in one step; the live list is set aside meanwhile.
int init_appended(osip_transaction_t** out, osip_fsm_type_t kind, osip_list_t* list, osip_t* osip,
                  osip_message_t* message) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  osip_list_t live = *list;
  *list = osip_list_t{0, nullptr};
  int result = osip_transaction_init(out, kind, osip, message);
  osip_list_t added = *list;
  *list = live;
  append_nodes(tails[static_cast<size_t>(kind)], list, &added);
  return result;
}

}  // namespace

int init_transaction_appended(osip_transaction_t** out, osip_fsm_type_t kind, osip_t* osip, osip_message_t* message) {
  osip_list_t* list = list_of_kind(osip, kind);
  int result =
      list == nullptr ? osip_transaction_init(out, kind, osip, message) : init_appended(out, kind, list, osip, message);
  if (result == 0) listed.insert(*out);
  return result;
}

bool leave_transaction_lists(const osip_transaction_t* transaction) {
  if (listed.erase(transaction) == 0) return false;
  for (remembered_tail& tail : tails)
    if (tail.node != nullptr && tail.node->element == transaction) tail.node = nullptr;
  return true;
}

void forget_transaction_lists() {
  tails = {};
  listed.clear();
}

}  // namespace sipua
