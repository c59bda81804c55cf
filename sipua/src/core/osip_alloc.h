// Typed allocation of the stack's C-style records over libosip2's allocator.
//
// Lock: not needed.
#pragma once

#include <osipparser2/osip_port.h>

#include <memory>
#include <type_traits>

namespace sipua {

// A value-initialised (all zero) record from osip_malloc, or null when memory runs out. The caller owns it and
// frees it with osip_free, which runs no destructor.
template <typename Record>
Record* osip_new() {
  static_assert(std::is_trivially_destructible_v<Record>, "osip_free runs no destructor");
  void* memory = osip_malloc(sizeof(Record));
  return memory != nullptr ? std::construct_at(static_cast<Record*>(memory)) : nullptr;
}

}  // namespace sipua
