// Which accounts must register again and which changed only other values, between two account lists.
#pragma once

#include "phone/nserver.h"

namespace phone {

// Whether an active account was added, removed, activated or deactivated; `reregister` gets the active accounts of
// `current` whose outbound proxy or STUN server changed.
bool registrations_changed(const ServerList& current, const ServerList& previous, ServerList& reregister);
// The active accounts of `current` whose active previous account had other non-registration values.
ServerList side_changes(const ServerList& current, const ServerList& previous);

}  // namespace phone
