// Owner records of transactions.
#include "core/jinfo.h"

#include "core/osip_alloc.h"

namespace sipua {

// Fills a transaction's owner record from libosip2's allocator and leaves attaching it to the
// caller.
jinfo* __sipua_new_jinfo(sipua_call* call, sipua_dialog* dialog, sipua_subscribe* subscription,
                         sipua_notify* in_subscription) {
  jinfo* owner = osip_new<jinfo>();
  // Dialog precedes call here; swapping them would not compile, as their pointer types differ.
  if (owner != nullptr) *owner = jinfo{dialog, call, subscription, in_subscription};
  return owner;
}

}  // namespace sipua
