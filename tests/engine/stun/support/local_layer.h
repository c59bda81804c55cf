// Loopback addresses standing in for the host's interfaces and for public addresses: the host's own interface
// list skips 127/8, and every 127/8 address binds on Linux, so the tests say which ones count as the host's.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace stun_test {

// The address the tests send from, and two more interfaces for runs over several.
inline constexpr uint32_t kClientAddress = 0x7F000005;  // 127.0.0.5
inline constexpr uint32_t kSecondInterface = 0x7F000006;
inline constexpr uint32_t kThirdInterface = 0x7F000007;
// A "public" address: never bound by anyone, so a request sent there reaches no one.
inline constexpr uint32_t kPublicAddress = 0x7F000063;  // 127.0.0.99

// A port p on kClientAddress where p and p + 1 were free a moment ago, for runs that must know their port.
uint16_t free_port_pair();

// Runs `use` on a port from free_port_pair, again on a fresh one while it fails (another program may have taken p
// or p + 1 meanwhile), a few times at most. `use` says whether it got to bind them; its last answer.
bool with_free_port_pair(const std::function<bool(uint16_t)>& use);

// While it lives, a layer is in place whose interface list (kClientAddress at first) and own addresses the test
// sets; the host's comes back afterwards.
class LocalLayer {
 public:
  LocalLayer();
  ~LocalLayer();
  LocalLayer(const LocalLayer&) = delete;
  LocalLayer& operator=(const LocalLayer&) = delete;

  static void set_interfaces(std::vector<uint32_t> addresses);
  // Whether kClientAddress counts as one of the host's own (no NAT in front of it); at first it does not.
  static void set_client_is_local(bool local);
};

class LocalLayerFixture : public ::testing::Test, public LocalLayer {};

}  // namespace stun_test
