// When each live transaction's next libosip2 timer falls due, so that a timer pass visits only the transactions
// whose timers are due instead of every transaction of the last 32 s.
//
// libosip2's own timer checks still decide and raise every timer event: a pass hands them lists holding only the
// due transactions. A transaction's due time is read again after each run of its machine; a run of every machine
// at once (whose single runs the stack does not see) reads all of them again. Lock: held for all of it. The
// transactions stay owned where they are.
#pragma once

#include <sys/time.h>

#include "core/lock.h"
#include "core/osip.h"

namespace sipua {

// A transaction joins when it is made (its timers are read after its first machine run) and leaves with
// libosip2's lists.
void track_timers(osip_transaction_t* transaction) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
void untrack_timers(const osip_transaction_t* transaction) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// Reads the transaction's next due timer again (after its machine ran); nothing for one that left.
void read_timers(osip_transaction_t* transaction) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Reads every tracked transaction's timers again (after libosip2 ran every machine).
void read_every_timer() EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// Raises the events of the timers due now, through libosip2's timer checks over the due transactions only, and
// gives those transactions' machines a run in the next machine pass.
void raise_due_timers() EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Time from now until the earliest timer (zero when one is due; a year when none runs), as libosip2's
// osip_timers_gettimeout gives it.
timeval until_next_timer() EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// Forgets every transaction (sipua_quit).
void forget_timers() EXCLUSIVE_LOCKS_REQUIRED(global_lock);

}  // namespace sipua
