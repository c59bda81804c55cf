// Our own STUN server side on 127.0.0.2 and 127.0.0.3, with a scripted NAT in front of the client: the script says
// which answers get through, what public address the client is told, and which forged answers come first.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "stun_server.h"

namespace stun_test {

inline constexpr uint32_t kServerAddress = 0x7F000002;     // 127.0.0.2
inline constexpr uint32_t kAlternateAddress = 0x7F000003;  // 127.0.0.3
inline constexpr uint32_t kForgerAddress = 0x7F000004;     // 127.0.0.4

// Which answers the NAT lets back in. As in a real NAT the filter opens to where the client has sent requests.
enum class Filtering {
  kAll,                 // full cone, or no NAT
  kSameAddress,         // answers from an address the client has not sent to are dropped
  kSameAddressAndPort,  // answers from an address and port the client has not sent to are dropped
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
  // Requests to the alternate address get no answer.
  bool alternate_unanswered = false;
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
  bool start();
  void serve();
  // `asked`: the server address and port the request came to.
  void answer(engine::StunServerAnswer& answer, const engine::StunAddress4& asked);
  bool dropped(const engine::StunServerAnswer& answer, const engine::StunAddress4& asked) const;
  engine::StunAddress4 address_of(engine::Socket socket) const;
  void forge(const engine::StunServerAnswer& genuine, Forgery forgery);

  NatScript script_;
  engine::StunServerInfo info_{};
  engine::Socket forger_ = engine::INVALID_SOCKET;
  // Server addresses and ports the client has sent to; the serving thread's alone.
  std::set<std::pair<uint32_t, uint16_t>> sent_to_;
  bool started_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

}  // namespace stun_test
