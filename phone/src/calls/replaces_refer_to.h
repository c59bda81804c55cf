// The Refer-To of an attended transfer: the consultation call's target with a Replaces header naming its dialog
// (RFC 3891), or the bare target when the dialog is not known.
//
// Ownership: the request stays the caller's; the text is the caller's. Lock: none (the ids are copies).
#pragma once

#include <osipparser2/osip_message.h>

#include <QString>

#include "sipua/sipua.h"

namespace phone {

// "<sip:user@host[:port]?Replaces=...>" with the request-URI's user (the To's when it has none), host and port; the
// Call-ID and tags escaped as URI header values. The request-URI text for a dialog without Call-ID or both tags, or
// no ids. Empty without a request-URI host.
QString replaces_refer_to(const osip_message_t* request, const sipua::sipua_dialog_ids* ids);

}  // namespace phone
