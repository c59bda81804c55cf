// Publications: one record per address of record, holding the entity tag the server returned.
//
// Lock: held, for every function and record here. The context's list owns the records; a record owns its texts
// and its last PUBLISH transaction, which goes to the release list when it is replaced or the record is freed.
#pragma once

#include "core/lock.h"
#include "core/osip.h"

namespace sipua {

struct sipua_pub {
  int pid;
  int period;  // Expires of the last PUBLISH (lowered after a shorter grant); 0 for a closing publication
  char* aor;   // compared without case
  char* etag;  // from the SIP-ETag of the last 2xx, kept whole; null until the first one
  osip_transaction_t* last_tr;
  int retry;  // credential resends since the last 2xx
  sipua_pub* next;
  sipua_pub* parent;
};

// A new unlisted record with the next id and the Expires text read as its period: SIPUA_OK or SIPUA_NOMEM.
int _sipua_pub_init(sipua_pub** out, const char* aor, const char* expires);
// The record must be unlinked.
void _sipua_pub_free(sipua_pub* publication) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Address compared without case / by the id of last_tr: SIPUA_OK or SIPUA_NOTFOUND.
int _sipua_pub_find_by_aor(sipua_pub** out, const char* aor) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
int _sipua_pub_find_by_tid(sipua_pub** out, int tid) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// The publication whose last PUBLISH is the transaction, its entity tag taken from a 2xx (a final failure
// other than 401, 407 and 423 to a PUBLISH with SIP-If-Match forgets it): SIPUA_OK or SIPUA_NOTFOUND.
int _sipua_pub_update(sipua_pub** out, osip_transaction_t* transaction, osip_message_t* answer)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// A 2xx with a shorter Expires lowers the period so that its refresh comes before the grant ends
// (period_for_grant); the resend count starts again.
void pub_answered(sipua_pub* publication, osip_message_t* answer) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Closing publications whose last PUBLISH got a 2xx or began more than 60 s ago leave (a release pass).
void sipua_release_terminated_publications() EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// All of them (sipua_quit).
void free_publications() EXCLUSIVE_LOCKS_REQUIRED(global_lock);

}  // namespace sipua
