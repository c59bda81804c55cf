// Owner record tying a transaction to its call, dialog or subscription.
//
// Lock: held. The transaction owns its owner record; __sipua_delete_jinfo (sipua_internal.h) frees it.
#pragma once

#include "core/osip.h"

namespace sipua {

struct sipua_call;
struct sipua_dialog;
struct sipua_subscribe;
struct sipua_notify;

// Attached with osip_transaction_set_your_instance.
struct jinfo {
  sipua_dialog* dialog;
  sipua_call* call;
  sipua_subscribe* subscription;
  sipua_notify* in_subscription;
};

// Null when memory runs out (argument order differs from the field order).
jinfo* __sipua_new_jinfo(sipua_call* call, sipua_dialog* dialog, sipua_subscribe* subscription,
                         sipua_notify* in_subscription);

inline jinfo* owner_of(osip_transaction_t* transaction) {
  return static_cast<jinfo*>(osip_transaction_get_your_instance(transaction));
}

}  // namespace sipua
