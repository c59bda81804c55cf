// The texts behind the keys of the notices and the call lines.
#include "support/notice_texts.h"

#include <iterator>

#include "platform/key_texts.h"

namespace phone {

namespace {

// Title texts take the account's user, the contact's name, the watcher's name or the host as %1.
constexpr platform::KeyText kTexts[] = {
    {"GrowlLoggedInA", "Logged in"},
    {"GrowlLoggedIn", "%1 is logged in"},
    {"GrowlLoggedErrA", "Login error"},
    {"GrowlLoggedErr", "%1 could not log in"},
    {"GrowlLoggedOutA", "Logged out"},
    {"GrowlLoggedOut", "%1 is logged out"},
    // The call lines: MWRegAs takes the number of logged-in accounts and the line account's name, MWRingX the
    // ringing line's slot, MWConnSrv the registering account's address.
    {"MWLogAs", "Not logged in"},
    {"MWRegAs", "%1 logged in, calling as %2"},
    {"MWRing", "Ringing"},
    {"MWRingX", "Line %1 is ringing"},
    {"MWCall", "Calling"},
    {"MWEstablish", "Connected"},
    {"MWHold", "On hold"},
    {"MWConn", "Connecting"},
    {"MWConnSrv", "Logging in to %1"},
    {"NetWait", "Waiting for the network"},
    {"CallFwd", "Forwarded call"},
    {"GrowlShowInA", "Online"},
    {"GrowlShowIn", "%1 is online"},
    {"GrowlShowOutA", "Offline"},
    {"GrowlShowOut", "%1 is not available"},
    {"GrowlSmsInA", "New message"},
    {"GrowlSmsIn", "Message from %1"},
    {"PresenceMsg", "%1 would like to see your presence. Allow?"},
    {"SpyTitle", "Presence request on %1"},
    {"TransfHelp", "Dial the number to transfer the call to"},
    {"GrowlCallInA", "Incoming call"},
    {"GrowlCallDndA", "Call while you do not want to be disturbed"},
};
static_assert(std::size(kTexts) == 28);

}  // namespace

std::span<const platform::KeyText> NoticeTexts() { return kTexts; }

}  // namespace phone
