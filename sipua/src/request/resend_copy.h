// The changes every resent request gets: no old credentials, the next CSeq number, a new Via branch.
#pragma once

#include "core/lock.h"
#include "core/osip.h"

namespace sipua {

void remove_credentials(osip_message_t* request);
// The CSeq number raised by one, or set to a value: 0 or -4.
int raise_cseq(osip_message_t* request);
int set_cseq_number(osip_message_t* request, int value);
// All three on a copy of a sent request: 0, -4, -5 without top Via or branch.
int prepare_copy_for_resend(osip_message_t* copy);

struct osip_dialog;

// A whole copy of a sent request into *out, to go again with credentials: 0, libosip2's error or -4, -5 when the
// copy has no Via or CSeq number. The caller owns *out.
int copy_for_credential_resend(osip_message_t* sent, message_ptr* out);
// The copy made ready for its next attempt: prepare_copy_for_resend, the next local CSeq of `dialog` (may be null),
// credentials answering `answer` when it is a 401 or 407 (else the cached ones), marked changed. 0, -4 or -5.
int add_credentials_for_resend(osip_message_t* copy, osip_dialog* dialog, osip_message_t* answer)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);

}  // namespace sipua
