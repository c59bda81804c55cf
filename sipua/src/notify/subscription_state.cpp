// The Subscription-State value of the NOTIFYs sent to watchers.
#include <array>
#include <string>

#include "notify/notify.h"
#include "sipua/sipua_subscribe.h"

namespace sipua {

namespace {

// Turns a state and a reason number into header text: active and pending carry the seconds left,
// terminated a reason whose number is its index here.
constexpr std::array<const char*, 6> kReasons = {
    "deactivated", "probation", "rejected", "timeout", "giveup", "noresource",
};
static_assert(kReasons.size() == SIPUA_SS_REASON_NORESOURCE + 1);

}  // namespace

std::string subscription_state_value(int state, int reason, long seconds) {
  if (state == SIPUA_SS_ACTIVE) return "active;expires=" + std::to_string(seconds);
  if (state != SIPUA_SS_TERMINATED) return "pending;expires=" + std::to_string(seconds);
  // An index outside 0 to 5, such as -1 or 6, is sent as "noresource".
  bool known = reason >= 0 && reason < static_cast<int>(kReasons.size());
  return std::string("terminated;reason=") + kReasons[known ? reason : SIPUA_SS_REASON_NORESOURCE];
}

}  // namespace sipua
