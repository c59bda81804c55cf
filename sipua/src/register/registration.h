// Registration records: one per binding the application registers with a registrar.
#pragma once

#include "core/osip.h"
#include <sys/socket.h>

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

// Frees an unlinked record; its last transaction moves to the context's release list.
void sipua_reg_free(sipua_reg* registration);
// The registration whose last REGISTER is the transaction: 0, -2 without transaction, -6 none.
int _sipua_reg_find(sipua_reg** out, const osip_transaction_t* transaction);

}  // namespace sipua
