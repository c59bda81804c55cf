// Our own STUN server side on 127.0.0.2 and 127.0.0.3, with a scripted NAT in front of the client: the script says
// which answers get through, what public address the client is told, and which forged answers come first.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "stun_server.h"

namespace stun_test {

inline constexpr uint32_t kServerAddress = 0x7F000002;     // 127.0.0.2
inline constexpr uint32_t kAlternateAddress = 0x7F000003;  // 127.0.0.3
inline constexpr uint32_t kForgerAddress = 0x7F000004;     // 127.0.0.4

// Which answers the NAT lets back in.
enum class Filtering {
  kAll,                 // full cone, or no NAT
  kSameAddress,         // answers from another address are dropped
  kSameAddressAndPort,  // answers from another address or port are dropped
  kNothing,             // every answer is dropped
};

// A datagram sent to the client just before each answer to a plain binding test, claiming kForgedMapping.
enum class Forgery {
  kWrongId,          // the right first byte (test number), the rest of the id changed
  kWrongSource,      // the genuine answer, sent from kForgerAddress
  kErrorType,        // the genuine answer retyped as a Binding Error Response
  kRequestType,      // the genuine answer retyped as a Binding Request
  kNoMappedAddress,  // the genuine answer without its MAPPED-ADDRESS
};

inline constexpr engine::StunAddress4 kForgedMapping{4444, 0x7F000042};  // 127.0.0.66:4444

struct NatScript {
  Filtering filtering = Filtering::kAll;
  // Symmetric: requests to the alternate address are told another public port.
  bool dependent_mapping = false;
  // The address the client is told instead of its own (0 = its own), and a shift of its port.
  uint32_t public_address = 0;
  uint16_t port_shift = 0;
  std::vector<Forgery> forgeries;
  // False: only the forgeries reach the client.
  bool genuine_answers = true;
};

class ScriptedNat {
 public:
  explicit ScriptedNat(NatScript script);
  ~ScriptedNat();
  ScriptedNat(const ScriptedNat&) = delete;
  ScriptedNat& operator=(const ScriptedNat&) = delete;

  // The primary address and port; 0 port when the server could not start.
  engine::StunAddress4 address() const { return info_.myAddr; }
  bool started() const { return started_; }
  // Requests the server has taken.
  int requests() const { return requests_.load(); }

 private:
  void serve();
  void answer(engine::StunServerAnswer& answer);
  void forge(const engine::StunServerAnswer& genuine, Forgery forgery);

  NatScript script_;
  engine::StunServerInfo info_{};
  engine::Socket forger_ = engine::INVALID_SOCKET;
  bool started_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

}  // namespace stun_test
