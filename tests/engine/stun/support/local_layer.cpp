/*
 * Puts a pair of callbacks in place of the engine's view of the host's addresses and looks for
 * ports the tests can use. The callbacks read file-wide state that the LocalLayer setters change,
 * so two LocalLayer objects alive at once would share it.
 */
#include "support/local_layer.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "stun_local.h"
#include "stun_random.h"
#include "stun_udp.h"

namespace stun_test {

namespace {

std::vector<uint32_t> interfaces;
std::atomic<bool> client_is_local{false};

int listed_interfaces(uint32_t* addresses, int capacity) {
  // The engine's array may be smaller than the list: three interfaces with room for two give the
  // first two.
  int count = std::min(capacity, static_cast<int>(interfaces.size()));
  std::copy_n(interfaces.begin(), count, addresses);
  return count;
}

bool own_address(uint32_t address) {
  // The flag alone decides here, even though the address is normally in the interface list too.
  if (address == kClientAddress) return client_is_local.load();
  return std::find(interfaces.begin(), interfaces.end(), address) != interfaces.end();
}

const engine::stun_local_layer kTestLayer{listed_interfaces, own_address};

bool port_is_free(int port) {
  engine::Socket probe = engine::openPort(static_cast<uint16_t>(port), kClientAddress, false);
  if (probe == engine::INVALID_SOCKET) return false;
  close(probe);
  return true;
}

}  // namespace

uint16_t free_port_pair() {
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    int port = engine::stunRandomPort();
    if (port_is_free(port) && port_is_free(port + 1)) return static_cast<uint16_t>(port);
  }
  throw std::runtime_error("no two neighbouring ports are free on 127.0.0.5");
}

bool with_free_port_pair(const std::function<bool(uint16_t)>& use) {
  constexpr int kAttempts = 5;
  // Four tries here and the one after the loop make five.
  for (int attempt = 1; attempt < kAttempts; ++attempt) {
    if (use(free_port_pair())) return true;
  }
  return use(free_port_pair());
}

LocalLayer::LocalLayer() {
  // The state outlives each object, so both settings start afresh for every test.
  set_interfaces({kClientAddress});
  set_client_is_local(false);
  engine::set_stun_local_layer(&kTestLayer);
}

LocalLayer::~LocalLayer() { engine::set_stun_local_layer(nullptr); }

void LocalLayer::set_interfaces(std::vector<uint32_t> addresses) { interfaces = std::move(addresses); }

void LocalLayer::set_client_is_local(bool local) { client_is_local.store(local); }

}  // namespace stun_test
