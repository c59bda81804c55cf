// Intrusive lists of the stack's records (calls, dialogs, subscriptions): each has `next` and `parent`.
//
// Lock: held (every such list is the global lock's). The list owns its records; unlink hands one back.
#pragma once

namespace sipua {

// New records go first, so walks from the head see the newest first.
template <typename Record>
void link_first(Record*& head, Record* record) {
  record->parent = nullptr;
  record->next = head;
  if (head != nullptr) head->parent = record;
  head = record;
}

template <typename Record>
void unlink(Record*& head, Record* record) {
  if (record->parent == nullptr) {
    head = record->next;
  } else {
    record->parent->next = record->next;
  }
  if (record->next != nullptr) record->next->parent = record->parent;
  record->next = nullptr;
  record->parent = nullptr;
}

// Whether the record is still in the list: unlink leaves it with neither parent nor a place at the head.
template <typename Record>
bool is_linked(const Record* head, const Record* record) {
  return record->parent != nullptr || head == record;
}

}  // namespace sipua
