// The searches both presence tables share: fixed arrays of slots, in use while their state is not 0.
//
// Lock: the caller holds the table's own lock.
#pragma once

#include <array>
#include <cstring>

namespace engine {

template <typename Slot, std::size_t N, typename Predicate>
Slot* first_in_use(std::array<Slot, N>& slots, Predicate matches) {
  for (Slot& slot : slots)
    if (slot.state != 0 && matches(slot)) return &slot;
  return nullptr;
}

template <typename Slot, std::size_t N>
Slot* first_free(std::array<Slot, N>& slots) {
  for (Slot& slot : slots)
    if (slot.state == 0) return &slot;
  return nullptr;
}

// The n-th slot in use in table order.
template <typename Slot, std::size_t N>
Slot* nth_in_use(std::array<Slot, N>& slots, int position) {
  if (position < 0) return nullptr;
  for (Slot& slot : slots)
    if (slot.state != 0 && position-- == 0) return &slot;
  return nullptr;
}

template <typename Slot, std::size_t N>
int count_in_use(const std::array<Slot, N>& slots) {
  int used = 0;
  for (const Slot& slot : slots)
    if (slot.state != 0) ++used;
  return used;
}

// A zeroed slot, as at process start.
template <typename Slot>
void clear_slot(Slot& slot) {
  std::memset(&slot, 0, sizeof slot);
}

}  // namespace engine
