// The stack's side of the NAT mapping tables: the per-account port lookup for Contact headers.
#pragma once

#include "sipua/sipua_nat.h"

namespace sipua {

// The public port of the account (user compared ignoring case), 0 when none; its public address is copied
// into the 256-byte buffer when both are there. The caller holds the stack's lock.
int PORT_Get_Port_For_Account(const char* user, char* address);

}  // namespace sipua
