// Unsubscribing contacts: a refresh with Expires 0 in the subscription's dialog, sent under the stack's lock once the
// table's lock is released.
#include <osipparser2/osip_message.h>
#include <osipparser2/osip_parser.h>

#include <vector>

#include "presence/contact_host.h"
#include "presence/slot_table.h"
#include "presence/subscription_table.h"

namespace engine {
namespace {

// The dialog of the first slot in use with the sid, 0 when none.
int dialog_of(int sid) {
  subscription_table& table = subscriptions();
  tvx::MutexLock guard(table.lock);
  jsubscription* slot = first_in_use(table.slots, [sid](const jsubscription& slot) { return slot.sid == sid; });
  return slot != nullptr ? slot->did : 0;
}

void send_unsubscribe(int did) {
  if (sipua::sipua_lock() != sipua::SIPUA_OK) return;
  osip_message_t* request = nullptr;
  if (sipua::sipua_subscribe_build_refresh_request(did, &request) == 0 && request != nullptr) {
    osip_message_set_accept(request, "application/pidf+xml");
    osip_message_set_header(request, "Event", "presence");
    osip_message_set_header(request, "Expires", "0");
    sipua::sipua_subscribe_send_refresh_request(did, request);
  }
  sipua::sipua_unlock();
}

}  // namespace

void jsubscription_close(int sid) {
  if (sid < 0) return;
  int did = dialog_of(sid);
  if (did > 0) send_unsubscribe(did);
}

void jsubscription_close_all(const char* server) {
  std::vector<int> sids;
  {
    subscription_table& table = subscriptions();
    tvx::MutexLock guard(table.lock);
    for (const jsubscription& slot : table.slots)
      if (slot.state != 0 && (server == nullptr || contact_on_server(slot.remote_uri, server)))
        sids.push_back(slot.sid);
  }
  for (int sid : sids) jsubscription_close(sid);
}

}  // namespace engine
