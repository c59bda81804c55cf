// The keys that stand for a transaction (RFC 3261 17.1.3, 17.2.3): what the index and the finished answers look
// transactions and received messages up by.
//
// Lock: not needed; the caller keeps the transaction or message alive.
#pragma once

#include <string>

#include "core/osip.h"

namespace sipua {

// Empty when the transaction cannot be keyed (no RFC 3261 branch or no CSeq method).
std::string key_of_transaction(const osip_transaction_t* transaction);
// The key of the transaction a received message belongs to; empty as above.
std::string key_of_message(osip_message_t* message);

}  // namespace sipua
