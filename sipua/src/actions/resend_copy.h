// The changes every resent request gets: no old credentials, the next CSeq number, a new Via branch.
#pragma once

#include "core/osip.h"

namespace sipua {

void remove_credentials(osip_message_t* request);
// The CSeq number raised by one: 0 or -4.
int raise_cseq(osip_message_t* request);
// All three on a copy of a sent request: 0, -4, -5 without top Via or branch.
int prepare_copy_for_resend(osip_message_t* copy);

}  // namespace sipua
