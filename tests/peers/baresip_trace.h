#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace peers {

// One SIP message that baresip's SIP trace (its -s option) wrote into its log.
struct TracedSipMessage {
  std::string transport;    // "UDP", "TCP" or "TLS"
  std::string source;       // "127.0.0.1:port"
  std::string destination;  // "127.0.0.1:port"
  std::string text;         // the message as it went over the wire
};

// The traced messages of the log text, in order; a message still being written is left out.
std::vector<TracedSipMessage> traced_sip_messages(std::string_view log);

// The text without its terminal colour sequences (ESC "[" ... "m"), as baresip's status lines read on a terminal.
std::string without_colours(std::string_view text);

// The presence status ("Unknown", "Online", "Offline", ...) that the output of baresip's "contacts" command shows for
// the contact with the URI; nullopt when it lists no such contact.
std::optional<std::string> contact_status(std::string_view listing, std::string_view uri);

}  // namespace peers
