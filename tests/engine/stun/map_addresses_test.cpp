// The discovery that runs before an account registers, and what it leaves in the stack's NAT address table.
//
// Scenarios: each interface gets its address (network byte order) and, per account user, the public address the
// first test found (RFC 3489 section 10.1); running again for the same user leaves one node for it at the end of the
// list, other users keep theirs; a server that never answers records the interface's own address; a server text
// that is refused or does not resolve runs no test and keeps the mappings, while the interface addresses are still
// written; an interface whose address changed drops its old mappings and records past the count are emptied; with
// no interface one pass records its node in record 0; the REGISTER built afterwards carries the public address in
// its Via and Contact.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "address/route_lookup.h"
#include "core/sipua_internal.h"
#include "engine/stun/stun.h"
#include "peers/sip_text.h"
#include "register/registration.h"
#include "request/request_builders.h"
#include "sipua/sipua.h"
#include "support/local_layer.h"
#include "support/scripted_nat.h"
#include "support/stack_fixture.h"

namespace stun_test {
namespace {

using Mappings = std::vector<std::pair<std::string, uint32_t>>;

Mappings mappings_of(int record) {
  Mappings found;
  for (const sipua::nat_mapping* node = sipua::Qelm_Mapped_Addr[record].mappings; node != nullptr; node = node->next)
    found.emplace_back(node->user, node->mapped_ip);
  return found;
}

std::string server_text(const ScriptedNat& nat) { return "127.0.0.2:" + std::to_string(nat.address().port); }

class MapAddresses : public LocalLayerFixture {
 protected:
  void TearDown() override { sipua::STUN_Init(); }
};

TEST_F(MapAddresses, EachInterfaceRecordsThePublicAddressOfTheUser) {
  set_interfaces({kClientAddress, kSecondInterface});
  ScriptedNat nat({.public_address = kPublicAddress});
  ASSERT_TRUE(nat.started());
  EXPECT_EQ(engine::STUN_Map_Addresses("alice", server_text(nat).c_str()), 2);
  EXPECT_EQ(sipua::Qelm_Mapped_Addr[0].local_ip, htonl(kClientAddress));
  EXPECT_EQ(sipua::Qelm_Mapped_Addr[1].local_ip, htonl(kSecondInterface));
  EXPECT_EQ(sipua::Qelm_Mapped_Addr[2].local_ip, 0u);
  for (int record : {0, 1}) EXPECT_EQ(mappings_of(record), (Mappings{{"alice", kPublicAddress}})) << record;
}

TEST_F(MapAddresses, RunningAgainLeavesOneNodePerUserAtTheEnd) {
  ScriptedNat nat({.public_address = kPublicAddress});
  ASSERT_TRUE(nat.started());
  for (const char* user : {"alice", "bob", "Alice", "alice"})
    engine::STUN_Map_Addresses(user, server_text(nat).c_str());
  EXPECT_EQ(mappings_of(0), (Mappings{{"bob", kPublicAddress}, {"Alice", kPublicAddress}, {"alice", kPublicAddress}}));
}

TEST_F(MapAddresses, ServerThatNeverAnswersRecordsTheInterfaceAddress) {
  ScriptedNat nat({.filtering = Filtering::kNothing});
  ASSERT_TRUE(nat.started());
  EXPECT_EQ(engine::STUN_Map_Addresses("alice", server_text(nat).c_str()), 1);
  EXPECT_GT(nat.requests(), 0);
  EXPECT_EQ(mappings_of(0), (Mappings{{"alice", kClientAddress}}));
}

TEST_F(MapAddresses, RefusedServerTextRunsNoTestAndKeepsTheMappings) {
  ScriptedNat nat({});
  ASSERT_TRUE(nat.started());
  uint32_t earlier = htonl(kClientAddress);
  sipua::STUN_Set_Interfaces(&earlier, 1);
  ASSERT_TRUE(sipua::STUN_Set_Mapping(0, "alice", kPublicAddress));
  set_interfaces({kClientAddress, kSecondInterface});
  for (const std::string& text :
       {std::string("127.0.0.2:99"), std::string("127.0.0.2:70000"), ":" + std::to_string(nat.address().port)})
    EXPECT_EQ(engine::STUN_Map_Addresses("bob", text.c_str()), 0) << text;
  EXPECT_EQ(nat.requests(), 0);
  EXPECT_EQ(mappings_of(0), (Mappings{{"alice", kPublicAddress}}));
  EXPECT_EQ(sipua::Qelm_Mapped_Addr[1].local_ip, htonl(kSecondInterface));
}

TEST_F(MapAddresses, ChangedInterfaceDropsItsMappingsAndLaterRecordsAreEmptied) {
  uint32_t earlier[] = {htonl(kClientAddress), htonl(kSecondInterface), htonl(kThirdInterface)};
  sipua::STUN_Set_Interfaces(earlier, 3);
  for (int record : {0, 1, 2}) ASSERT_TRUE(sipua::STUN_Set_Mapping(record, "alice", kPublicAddress));
  set_interfaces({kClientAddress, kThirdInterface});
  EXPECT_EQ(engine::STUN_Map_Addresses("alice", "127.0.0.2:99"), 0);
  EXPECT_EQ(mappings_of(0), (Mappings{{"alice", kPublicAddress}}));
  EXPECT_EQ(sipua::Qelm_Mapped_Addr[1].local_ip, htonl(kThirdInterface));
  EXPECT_TRUE(mappings_of(1).empty());
  EXPECT_EQ(sipua::Qelm_Mapped_Addr[2].local_ip, 0u);
  EXPECT_TRUE(mappings_of(2).empty());
}

TEST_F(MapAddresses, WithoutInterfacesOnePassRecordsIntoRecordZero) {
  set_interfaces({});
  ScriptedNat nat({.public_address = kPublicAddress});
  ASSERT_TRUE(nat.started());
  EXPECT_EQ(engine::STUN_Map_Addresses("alice", server_text(nat).c_str()), 0);
  EXPECT_EQ(sipua::Qelm_Mapped_Addr[0].local_ip, 0u);
  EXPECT_EQ(mappings_of(0), (Mappings{{"alice", kPublicAddress}}));
}

// The stack routes everything through the test's interface, as a host with one network card would.
bool route_through_client_address(in_addr /*destination*/, in_addr* source) {
  source->s_addr = htonl(kClientAddress);
  return true;
}

class MappedRegister : public sipua_test::StackFixture {
 protected:
  void SetUp() override {
    layer = sipua::system_route_layer();
    layer.route_source = route_through_client_address;
    sipua::set_route_layer(&layer);
    StackFixture::SetUp();
  }
  void TearDown() override {
    StackFixture::TearDown();
    sipua::set_route_layer(nullptr);
    sipua::STUN_Init();
  }

  LocalLayer local;
  sipua::route_layer layer{};
};

TEST_F(MappedRegister, ViaAndContactCarryThePublicAddress) {
  ScriptedNat nat({.public_address = kPublicAddress});
  ASSERT_TRUE(nat.started());
  ASSERT_EQ(engine::STUN_Map_Addresses("alice", server_text(nat).c_str()), 1);
  sipua::sipua_reg registration{};
  osip_message_t* request = nullptr;
  locked([&] {
    ASSERT_EQ(sipua::generating_register(&registration, &request, "UDP", "<sip:alice@example.org>",
                                         "sip:127.0.0.1:5060", nullptr, 3600),
              0);
  });
  ASSERT_NE(request, nullptr);
  char* text = nullptr;
  size_t length = 0;
  ASSERT_EQ(osip_message_to_str(request, &text, &length), 0);
  std::string wire(text, length);
  osip_free(text);
  osip_message_free(request);
  const std::string public_host = "127.0.0.99:" + std::to_string(stack_port());
  EXPECT_EQ(peers::header_value(wire, "Via").value_or("").rfind("SIP/2.0/UDP " + public_host + ";", 0), 0u) << wire;
  EXPECT_EQ(peers::header_value(wire, "Contact"), "<sip:alice@" + public_host + ">") << wire;
}

}  // namespace
}  // namespace stun_test
