// The id pass: numbers new calls, dialogs and subscriptions both ways from one shared counter.
//
// Lock: held (the counter and the lists are the lock's).
#pragma once

#include "core/lock.h"

namespace sipua {

// Ids already given are kept; a dialog record without SIP dialog gets -1 (no id).
void sipua_update() EXCLUSIVE_LOCKS_REQUIRED(global_lock);

}  // namespace sipua
