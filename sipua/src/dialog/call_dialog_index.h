// The dialog records of calls by the Call-ID of their SIP dialog, so that a received request finds its dialog without
// comparing its Call-ID with that of every call.
//
// Lock: held, for every function here. The index owns nothing: the calls own their dialog records, and a record
// leaves the index when it loses its SIP dialog or is freed. The index only names candidates; the caller still
// checks the call is listed and matches the request against the dialog.
#pragma once

#include <cstddef>
#include <string>

#include "core/lock.h"

namespace sipua {

struct sipua_call;
struct sipua_dialog;

struct call_dialog {
  sipua_call* call;
  sipua_dialog* dialog;
};

// Adds a dialog record just linked into the call; a record without SIP dialog or Call-ID is left out.
void index_call_dialog(sipua_call* call, sipua_dialog* dialog) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Takes the record out; nothing when it is not there.
void unindex_call_dialog(const sipua_dialog* dialog) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Files the record again under the Call-ID of the SIP dialog that replaced its own, when it is indexed.
void reindex_call_dialog(sipua_dialog* dialog) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// How many indexed records have this printed Call-ID; `only` is the one when there is exactly one.
size_t call_dialogs_with_call_id(const std::string& call_id, call_dialog* only) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

}  // namespace sipua
