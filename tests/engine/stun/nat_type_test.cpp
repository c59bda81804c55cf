// The NAT test series against our own server side with a scripted NAT in front of the client.
//
// Scenarios (RFC 3489 section 10.1, figure 2): the classification table, walked in the chart's order (test I, test
// II, test I to the changed address, test III) through NATs whose filters open where the client sent requests:
// open, firewall, full cone, restricted, port restricted, symmetric and blocked, a NAT whose mapping varies but
// passes test II (full cone: the chart stops there), and one where test I to the changed address goes unanswered
// (unknown: the chart cannot go on); the public address of test 1 is handed back to the caller, the
// preserved-port and hairpin flags follow the mapping; forged answers (another transaction id with the right
// first byte, another source, a Binding Error Response or a Binding Request type, a Binding Response without
// MAPPED-ADDRESS) are ignored, so that alone they leave the series blocked with the caller's address untouched and
// before a genuine answer they change nothing; stray datagrams arriving all the time do not keep the series
// running (its waits count from the requests sent); a test socket that cannot be opened gives the failure type.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "stun_udp.h"
#include "support/local_layer.h"
#include "support/scripted_nat.h"

namespace stun_test {
namespace {

using engine::StunAddress4;
using engine::StunNatType;

class NatType : public LocalLayerFixture {
 protected:
  struct outcome {
    StunNatType type;
    StunAddress4 source;
    bool preserve_port;
    bool hairpin;
  };

  // run on a port pair of its own, picked again when it could not open them; the port in `port`.
  static outcome run_on_free_pair(const NatScript& script, uint16_t& port) {
    outcome result{};
    with_free_port_pair([&](uint16_t pair) {
      port = pair;
      result = run(script, pair);
      return result.type != engine::StunTypeFailure;
    });
    return result;
  }

  static outcome run(const NatScript& script, uint16_t port = 0) {
    ScriptedNat nat(script);
    EXPECT_TRUE(nat.started());
    outcome result{};
    result.source = StunAddress4{0, kClientAddress};
    result.type =
        engine::stunNatType(nat.address(), false, &result.preserve_port, &result.hairpin, port, &result.source);
    return result;
  }
};

TEST_F(NatType, ScriptedNatsAreClassified) {
  struct nat_case {
    const char* name;
    bool client_is_local;
    NatScript script;
    StunNatType expected;
  };
  const nat_case cases[] = {
      {"open", true, {}, engine::StunTypeOpen},
      {"firewall", true, {.filtering = Filtering::kSameAddress}, engine::StunTypeFirewall},
      {"full cone", false, {}, engine::StunTypeIndependentFilter},
      {"restricted", false, {.filtering = Filtering::kSameAddress}, engine::StunTypeDependentFilter},
      {"port restricted", false, {.filtering = Filtering::kSameAddressAndPort}, engine::StunTypePortDependedFilter},
      {"symmetric",
       false,
       {.filtering = Filtering::kSameAddressAndPort, .dependent_mapping = true},
       engine::StunTypeDependentMapping},
      {"mapping varies, test II passes", false, {.dependent_mapping = true}, engine::StunTypeIndependentFilter},
      {"test I to the changed address unanswered",
       false,
       {.filtering = Filtering::kSameAddressAndPort, .alternate_unanswered = true},
       engine::StunTypeUnknown},
      {"blocked", false, {.filtering = Filtering::kNothing}, engine::StunTypeBlocked},
  };
  for (const nat_case& entry : cases) {
    set_client_is_local(entry.client_is_local);
    EXPECT_EQ(run(entry.script).type, entry.expected) << entry.name;
  }
}

TEST_F(NatType, PublicAddressOfTheFirstTestGoesBackToTheCaller) {
  uint16_t port = 0;
  outcome result = run_on_free_pair({.public_address = kPublicAddress, .port_shift = 7}, port);
  EXPECT_EQ(result.type, engine::StunTypeIndependentFilter);
  EXPECT_EQ(result.source.addr, kPublicAddress);
  EXPECT_EQ(result.source.port, port + 7);
  EXPECT_FALSE(result.preserve_port);
  // The request to 127.0.0.99 reaches no one: no hairpin.
  EXPECT_FALSE(result.hairpin);
}

TEST_F(NatType, OwnRequestComingBackThroughThePublicAddressIsTheHairpin) {
  // The client is told its own address, so test 11's request lands on its own socket.
  uint16_t port = 0;
  outcome result = run_on_free_pair({}, port);
  EXPECT_EQ(result.type, engine::StunTypeIndependentFilter);
  EXPECT_EQ(result.source.addr, kClientAddress);
  EXPECT_TRUE(result.preserve_port);
  EXPECT_TRUE(result.hairpin);
}

TEST_F(NatType, ForgedAnswersAloneLeaveTheSeriesBlocked) {
  const Forgery forgeries[] = {Forgery::kWrongId, Forgery::kWrongSource, Forgery::kErrorType, Forgery::kRequestType,
                               Forgery::kNoMappedAddress};
  for (Forgery forgery : forgeries) {
    outcome result = run({.forgeries = {forgery}, .genuine_answers = false});
    EXPECT_EQ(result.type, engine::StunTypeBlocked) << int(forgery);
    EXPECT_EQ(result.source.addr, kClientAddress) << int(forgery);
    EXPECT_EQ(result.source.port, 0) << int(forgery);
  }
}

TEST_F(NatType, ForgedAnswersBeforeTheGenuineOnesChangeNothing) {
  outcome result = run({.public_address = kPublicAddress,
                        .forgeries = {Forgery::kWrongId, Forgery::kWrongSource, Forgery::kErrorType,
                                      Forgery::kRequestType, Forgery::kNoMappedAddress}});
  EXPECT_EQ(result.type, engine::StunTypeIndependentFilter);
  EXPECT_EQ(result.source.addr, kPublicAddress);
}

// Junk every 100 ms on both test sockets, shorter than a cycle's wait: the series must still end after its cycles,
// while the junk goes on (the sender gives up after several times the series' own length).
TEST_F(NatType, StrayDatagramsDoNotKeepTheSeriesRunning) {
  std::atomic<uint16_t> port{0};
  std::atomic<bool> series_done{false};
  std::atomic<bool> junk_gave_up{false};
  std::thread junk([&] {
    engine::Socket sender = engine::openPort(0, kForgerAddress, false);
    const char bytes[] = "not a STUN message";
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (!series_done && std::chrono::steady_clock::now() < give_up) {
      for (int offset = 0; offset < 2; ++offset)
        engine::sendMessage(sender, bytes, static_cast<int>(sizeof bytes), kClientAddress,
                            static_cast<uint16_t>(port.load() + offset), false);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    junk_gave_up = !series_done;
    close(sender);
  });
  outcome result{};
  with_free_port_pair([&](uint16_t pair) {
    port = pair;
    result = run({.filtering = Filtering::kNothing}, pair);
    return result.type != engine::StunTypeFailure;
  });
  series_done = true;
  junk.join();
  EXPECT_EQ(result.type, engine::StunTypeBlocked);
  EXPECT_FALSE(junk_gave_up) << "the series ran until the junk stopped";
}

TEST_F(NatType, SocketThatCannotOpenFails) {
  uint16_t port = free_port_pair();
  engine::Socket taken = engine::openPort(static_cast<uint16_t>(port + 1), kClientAddress, false);
  ASSERT_NE(taken, engine::INVALID_SOCKET);
  testing::internal::CaptureStderr();
  outcome result = run({}, port);
  std::string diagnostics = testing::internal::GetCapturedStderr();
  close(taken);
  EXPECT_EQ(result.type, engine::StunTypeFailure);
  EXPECT_EQ(result.source.addr, kClientAddress);
  EXPECT_NE(diagnostics.find("Some problem opening port/interface to send on\n"), std::string::npos);
}

}  // namespace
}  // namespace stun_test
