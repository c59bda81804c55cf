// Reads a contact's presence state (presence_state numbers) from the body of a NOTIFY.
//
// No lock: pure functions over the text.
#pragma once

#include <string_view>

namespace engine {

// XPIDF (application/xpidf+xml): the first of "away", "busy", "berightback", "online", "onthephone", "outtolunch"
// (exact case) from the first "<status" on decides; 0 when none stands there.
int xpidf_presence_state(std::string_view body);

// PIDF (application/pidf+xml): from the first "<basic" on, "closed" gives 8; "open" gives 2, or the first activity
// after it ("away", "meal", "in-transit", "busy", "on-the-phone") before "/status". A keyword counts when its first
// letter is lower case; the rest may be of any case. 0 when neither stands there.
int pidf_presence_state(std::string_view body);

}  // namespace engine
