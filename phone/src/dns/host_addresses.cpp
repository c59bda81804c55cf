// The IPv4 addresses of a host name through getaddrinfo.
#include "dns/host_addresses.h"

#include <arpa/inet.h>
#include <netdb.h>

namespace phone {

// Asks getaddrinfo for IPv4 entries only and copies each out as dotted text, stopping at `most`. A
// failed lookup is not reported separately: host_text in the SRV parser takes the empty list as
// "keep the name".
std::vector<std::string> ipv4_addresses(const std::string& host, std::size_t most) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;  // one entry per address
  addrinfo* found = nullptr;
  std::vector<std::string> addresses;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return addresses;
  for (addrinfo* entry = found; entry != nullptr && addresses.size() < most; entry = entry->ai_next) {
    char dotted[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr, dotted, sizeof dotted);
    addresses.emplace_back(dotted);
  }
  // The texts are copies, so the list can go; the early return above had none to free.
  freeaddrinfo(found);
  return addresses;
}

}  // namespace phone
