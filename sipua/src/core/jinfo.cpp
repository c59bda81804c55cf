// Owner records of transactions.
#include "core/jinfo.h"

namespace sipua {

jinfo* __sipua_new_jinfo(sipua_call* call, sipua_dialog* dialog, sipua_subscribe* subscription,
                         sipua_notify* in_subscription) {
  auto* owner = static_cast<jinfo*>(osip_malloc(sizeof(jinfo)));
  if (owner == nullptr) return nullptr;
  *owner = jinfo{dialog, call, subscription, in_subscription};
  return owner;
}

}  // namespace sipua
