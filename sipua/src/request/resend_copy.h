// The changes every resent request gets: no old credentials, the next CSeq number, a new Via branch.
#pragma once

#include "core/osip.h"

namespace sipua {

void remove_credentials(osip_message_t* request);
// The CSeq number raised by one, or set to a value: 0 or -4.
int raise_cseq(osip_message_t* request);
int set_cseq_number(osip_message_t* request, int value);
// All three on a copy of a sent request: 0, -4, -5 without top Via or branch.
int prepare_copy_for_resend(osip_message_t* copy);

}  // namespace sipua
