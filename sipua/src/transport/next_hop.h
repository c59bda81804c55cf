// Where a message goes next: an answer back along its top Via, a request to its first loose route or its
// Request-URI. The send callback and the resolver ask here, for every transport.
#pragma once

#include "core/osip.h"

namespace sipua {

constexpr int kDefaultSipPort = 5060;

struct next_hop {
  const char* host;  // points into the message, valid while it lives; null when the message names none
  int port;          // kDefaultSipPort when the message names none
  bool port_given;   // the message named the port, so no DNS SRV lookup is due
};

// An answer: the top Via's "maddr", else its "received", else its host; the "rport" value, else the Via port
// (RFC 3261 18.2.2, RFC 3581 4). A request: the first Route when it routes loosely ("lr"), else the
// Request-URI's "maddr" or host with its port (RFC 3261 8.1.2, 16.12.1). Parameters without a value count as
// absent. An answer without top Via has no next hop (host null).
next_hop sip_next_hop(osip_message_t* message);

}  // namespace sipua
