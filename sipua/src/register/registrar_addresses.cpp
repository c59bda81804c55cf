// The registrar addresses kept for keep-alives: the registrations' side of the transports' keep-alive targets.
#include <cstring>

#include "core/sipua_internal.h"
#include "register/registration.h"

namespace sipua {

// Both are reached through the transports' function pointers, which the analysis cannot follow: they say so here.
void remember_registrar_address(osip_transaction_t* transaction, const sockaddr* destination, socklen_t length) {
  global_lock.assert_held();
  sipua_reg* registration = nullptr;
  if (_sipua_reg_find(&registration, transaction) != 0) return;
  if (length > sizeof registration->registrar_addr) return;
  std::memcpy(&registration->registrar_addr, destination, length);
  registration->registrar_addr_len = static_cast<int>(length);
}

void for_each_registrar_address(const std::function<void(const sockaddr* address, socklen_t length)>& send) {
  global_lock.assert_held();
  for (sipua_reg* registration = sipua_ctx.registrations; registration != nullptr; registration = registration->next) {
    if (registration->registrar_addr_len <= 0) continue;
    send(reinterpret_cast<const sockaddr*>(&registration->registrar_addr),
         static_cast<socklen_t>(registration->registrar_addr_len));
  }
}

}  // namespace sipua
