// Registration records: one per binding the application registers with a registrar.
//
// Lock: held. The context's list owns the records; a record owns its texts and its last transaction.
#pragma once

#include <sys/socket.h>

#include <functional>

#include "core/lock.h"
#include "core/osip.h"

namespace sipua {

struct sipua_reg {
  int rid;
  int reg_period;  // seconds; 0 while un-registering
  char* aor;
  char* registrar;
  char* contact;  // null lets the builder make one
  char line[16];  // line tag that marks the Contact as this registration's own
  osip_transaction_t* last_tr;
  int retry;
  sockaddr_storage registrar_addr;  // where the last REGISTER went over UDP, for keep-alives
  int registrar_addr_len;           // 0 until written
  sipua_reg* next;
  sipua_reg* parent;
};

// A new unlisted record with the next free id, period 3600 and its line tag: 0 or -4.
int sipua_reg_init(sipua_reg** out, const char* from, const char* registrar, const char* contact)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Frees an unlinked record, its Expires override and cached challenges; its last transaction moves to the context's
// release list.
void sipua_reg_free(sipua_reg* registration) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// The registration whose last REGISTER is the transaction: SIPUA_OK, SIPUA_BADPARAMETER without transaction,
// SIPUA_NOTFOUND none.
int _sipua_reg_find(sipua_reg** out, const osip_transaction_t* transaction) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
sipua_reg* sipua_reg_find(int rid) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// The next REGISTER: a refresh copy of the last one, or the first. 0, -2, -3 last one in flight, -4, or an error.
int _sipua_register_build_register(sipua_reg* registration, osip_message_t** out) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// The first REGISTER of a registration; contact may be null to have one built for the account.
int generating_register(sipua_reg* registration, osip_message_t** out, const char* transport, const char* from,
                        const char* registrar, const char* contact, int expires) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// The Expires override of a registration, 0 when none; and its removal with the registration.
int _sipua_min_expire_for(int rid);
void forget_min_expire(int rid);
void forget_all_min_expires();

// The registrations' side of the transports' keep-alive targets (transport/keep_alive_targets.h). Lock: held.
void remember_registrar_address(osip_transaction_t* transaction, const sockaddr* destination, socklen_t length);
void for_each_registrar_address(const std::function<void(const sockaddr* address, socklen_t length)>& send);

// True while the registration's last REGISTER has no final answer.
bool register_in_flight(const sipua_reg* registration);

// True when the last REGISTER carried credentials and was challenged again without a stale nonce: the registrar
// refused them, and they are not sent again (RFC 3261 22.2) until the application sends a REGISTER itself.
bool credentials_refused(const sipua_reg* registration);

}  // namespace sipua
