// NPreferences: which accounts must register again and which changed only other values, between two account
// lists.
#include "accounts/account_changes.h"

#include "phone/npreferences.h"

namespace phone {
namespace {

// The account of `list` equal to `server`, or null.
const NServer* equal_in(const ServerList& list, const NServer& server) {
  const qsizetype index = indexOfObject(list, server);
  return index < 0 ? nullptr : list[index].get();
}

}  // namespace

// An active account whose user or address was edited finds no equal in the other list, so it
// counts as one removed and one added, and either pass sets the result. One that is active in both
// lists can only reach `reregister`, through a changed proxy or STUN server.
bool registrations_changed(const ServerList& current, const ServerList& previous, ServerList& reregister) {
  bool force = false;
  reregister.clear();
  for (const ServerPtr& server : current) {
    if (!server->IsActive()) continue;
    const NServer* old = equal_in(previous, *server);
    if (!old || !old->IsActive()) {
      force = true;
    } else if (NPreferences::RegistrationsSideDiffers(*old, *server)) {
      reregister.append(server);
    }
  }
  // The first pass cannot see accounts that are gone or switched off, so this one starts from the
  // old list. It adds nothing to `reregister`.
  for (const ServerPtr& old : previous) {
    if (!old->IsActive()) continue;
    const NServer* server = equal_in(current, *old);
    if (!server || !server->IsActive()) force = true;
  }
  return force;
}

// The result holds the pointers of `current`, in the order of `previous`. An account without an
// active equal in `previous` has nothing to be compared with; `registrations_changed` reports it
// instead.
ServerList side_changes(const ServerList& current, const ServerList& previous) {
  ServerList changed;
  for (const ServerPtr& old : previous) {
    if (!old->IsActive()) continue;
    const qsizetype index = indexOfObject(current, *old);
    if (index < 0) continue;
    const ServerPtr& server = current[index];
    if (server->IsActive() && !server->SideValuesAreTheSameAs(*old)) changed.append(server);
  }
  return changed;
}

bool NPreferences::RegistrationsSideDiffers(const NServer& server1, const NServer& server2) {
  return server1.text("oproxy") != server2.text("oproxy") || server1.text("stun") != server2.text("stun");
}

bool NPreferences::ShouldAnyServerBeReregistered(const ServerList& previous, ServerList& reregister) const {
  return registrations_changed(Servers(), previous, reregister);
}

ServerList NPreferences::SideChangedArray(const ServerList& previous) const {
  return side_changes(Servers(), previous);
}

}  // namespace phone
