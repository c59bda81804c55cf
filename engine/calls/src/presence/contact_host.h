// Which server a contact's subscription belongs to, by the host of its remote URI.
//
// No lock: pure functions over the texts.
#pragma once

#include <string_view>

namespace engine {

// The host of a rendered URI ("<sip:bob@example.com:5060;transport=udp>"): after the first "@", up to ":", ";" or
// ">"; empty without an "@".
std::string_view uri_host(std::string_view uri);

// Whether the remote URI's host is the server's (an account address, "example.com" or "example.com:5070"), compared
// without regard to case.
bool contact_on_server(std::string_view remote_uri, std::string_view server);

}  // namespace engine
