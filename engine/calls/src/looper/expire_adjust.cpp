// The answer to a 423 Interval Too Brief: register again with the registrar's Min-Expires when it is usable.
#include <osipparser2/osip_message.h>

#include "engine/calls/main_looper.h"
#include "looper/message_fields.h"
#include "looper/stack_lock.h"

namespace engine {

// Only a positive number above what the REGISTER asked for is a usable minimum: "abc" or 0 would un-register by
// accident, and a value not above the one sent would loop on 423s.
bool NMainLooper::AutoAdjustExpireTime(const sipua::sipua_event& event) {
  // A 423 to a SUBSCRIBE or PUBLISH has no registration to adjust.
  if (event.request == nullptr || event.response == nullptr || event.rid <= 0) return false;
  const auto text = header_value(event.response, "min-expires");
  const auto minimum = text ? decimal_value(*text) : std::nullopt;
  if (!minimum || *minimum <= 0) return false;
  const auto asked_text = header_value(event.request, "expires");
  const auto asked = asked_text ? decimal_value(*asked_text) : std::nullopt;
  if (asked && *minimum <= *asked) return false;
  bool sent = false;
  with_stack_lock([&] {
    sipua::sipua_set_min_expire_for(event.rid, *minimum);
    osip_message_t* reg = nullptr;
    if (sipua::sipua_register_build_register(event.rid, *minimum, &reg) == 0)
      sent = sipua::sipua_register_send_register(event.rid, reg) == 0;
  });
  return sent;
}

}  // namespace engine
