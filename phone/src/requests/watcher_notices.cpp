// NSIPCommands: the user's own presence told to the watchers (NOTIFY in each watcher's dialog).
#include <vector>

#include "engine/calls/presence.h"
#include "phone/nsip_commands.h"
#include "requests/request_context.h"

namespace phone {

namespace {

constexpr const char* kPresence = "presence";

// The watchers are taken first: a terminating NOTIFY frees its slot, which would move the later ones up.
template <typename Send>
void for_each_watcher(Send send) {
  std::vector<engine::jinsubscription> watchers;
  for (int n = 0; n < engine::kPresenceSlots; ++n) {
    std::optional<engine::jinsubscription> watcher = engine::jinsubscription_find_insubscription(n);
    if (!watcher) break;
    watchers.push_back(*watcher);
  }
  for (const engine::jinsubscription& watcher : watchers) send(watcher);
}

}  // namespace

void NSIPCommands::NotifySubscribersOfNewState(int state) {
  for (const ServerPtr& server : request_logged_accounts()) PublishMyself(nullptr, server, state, false);
  engine::jinsubscription_SetMyState(state);
  // Only the watchers last told the own state learn the new one.
  engine::jinsubscription_notify_own_state(kPresence);
}

void NSIPCommands::NotifySubscribers() {
  for_each_watcher([](const engine::jinsubscription& watcher) {
    engine::__jinsubscription_send_notify(watcher.did, sipua::SIPUA_SS_TERMINATED, 0, engine::PRESENCE_CLOSED,
                                          kPresence);
  });
}

}  // namespace phone
