// The host's IPv4 interfaces and own addresses, behind a layer that tests replace.
#include "stun_local.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>

#include "common/unique_fd.h"
#include "stun_udp.h"

namespace engine {

namespace {

constexpr uint32_t kLoopbackNet = 127;

// Tells whether an address belongs to this host by trying to bind a socket to it. Port 0 lets the
// system pick a free port, so a port in use does not spoil the probe.
bool bindable_address(uint32_t address) {
  const tvx::UniqueFd probe(openPort(0, address, false));
  return probe.valid();
}

const stun_local_layer kSystemLayer{stunFindLocalInterfaces, bindable_address};

// The pointer does not own its layer, so a replacement must outlive its use.
std::atomic<const stun_local_layer*> current_layer{&kSystemLayer};

}  // namespace

int stunFindLocalInterfaces(uint32_t* addresses, int capacity) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return 0;
  int count = 0;
  for (const ifaddrs* entry = list; entry != nullptr && count < capacity; entry = entry->ifa_next) {
    // getifaddrs may list interfaces without an address, so the null test has to come first.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    uint32_t address = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
    if (address >> 24 == kLoopbackNet) continue;
    addresses[count++] = address;
  }
  freeifaddrs(list);
  return count;
}

const stun_local_layer& system_stun_local_layer() { return kSystemLayer; }

const stun_local_layer& current_stun_local_layer() { return *current_layer.load(); }

void set_stun_local_layer(const stun_local_layer* layer) {
  current_layer.store(layer != nullptr ? layer : &kSystemLayer);
}

}  // namespace engine
