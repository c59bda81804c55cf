// The IPv4 addresses of a host name (the stand-in of the resolver's gethostbyname, thread-safe).
#pragma once

#include <string>
#include <vector>

namespace phone {

// The dotted addresses in the resolver's order, at most `most` of them; empty when the name does not resolve.
std::vector<std::string> ipv4_addresses(const std::string& host, std::size_t most);

}  // namespace phone
