// The per-account port table: what the registrar reported for each account, read for Contact headers.
//
// Scenarios: account names match ignoring case both when recording and when looking up, so one account keeps one
// record; records of port 0 are passed over; the address is copied only when both buffer and address are there;
// no user finds nothing; recording an account again replaces its record; an eleventh account is dropped;
// addresses are kept to 255 characters; the writer records at once while its caller holds the stack's lock, and
// records without a running stack.
#include "address/nat_tables.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "sipua/sipua.h"
#include "support/stack_fixture.h"

namespace sipua {
namespace {

class PortTable : public ::testing::Test {
 protected:
  void TearDown() override { PORT_Init(); }

  // The port found and what the 256-byte buffer holds afterwards.
  static std::pair<int, std::string> lookup(const char* user) {
    std::vector<char> address(256, '\0');
    std::string before = "untouched";
    before.copy(address.data(), before.size());
    int port = PORT_Get_Port_For_Account(user, address.data());
    return {port, address.data()};
  }
};

TEST_F(PortTable, AccountNamesMatchIgnoringCaseWhenRecordedAndLookedUp) {
  PORT_Set_Port_For_Account(5062, "Alice", "203.0.113.1");
  PORT_Set_Port_For_Account(5064, "alice", "203.0.113.2");
  EXPECT_EQ(lookup("ALICE"), std::make_pair(5064, std::string("203.0.113.2")));
  EXPECT_EQ(Qelm_Mapped_Port[1].account, nullptr);
}

TEST_F(PortTable, RecordsOfPortZeroArePassedOver) {
  PORT_Set_Port_For_Account(0, "carol", "198.51.100.3");
  EXPECT_EQ(lookup("carol"), std::make_pair(0, std::string("untouched")));
  EXPECT_EQ(lookup("dave"), std::make_pair(0, std::string("untouched")));
}

TEST_F(PortTable, AddressIsCopiedOnlyWhenBufferAndAddressAreThere) {
  PORT_Set_Port_For_Account(5062, "alice", nullptr);
  PORT_Set_Port_For_Account(5064, "bob", "203.0.113.2");
  EXPECT_EQ(lookup("alice"), std::make_pair(5062, std::string("untouched")));
  EXPECT_EQ(PORT_Get_Port_For_Account("bob", nullptr), 5064);
}

TEST_F(PortTable, NoUserFindsNoPort) {
  PORT_Set_Port_For_Account(5062, "", "203.0.113.1");
  EXPECT_EQ(PORT_Get_Port_For_Account(nullptr, nullptr), 0);
  EXPECT_EQ(lookup("").first, 0);
}

TEST_F(PortTable, RecordingAnAccountAgainReplacesItsRecord) {
  PORT_Set_Port_For_Account(5062, "alice", "203.0.113.1");
  PORT_Set_Port_For_Account(5070, "alice", nullptr);
  EXPECT_EQ(lookup("alice"), std::make_pair(5070, std::string("untouched")));
  PORT_Set_Port_For_Account(5072, "alice", "203.0.113.9");
  EXPECT_EQ(lookup("alice"), std::make_pair(5072, std::string("203.0.113.9")));
  EXPECT_EQ(Qelm_Mapped_Port[1].account, nullptr);
}

TEST_F(PortTable, EleventhAccountIsDropped) {
  for (int i = 0; i < kNatTableSize; ++i)
    PORT_Set_Port_For_Account(5000 + i, ("user" + std::to_string(i)).c_str(), "203.0.113.1");
  PORT_Set_Port_For_Account(6000, "latecomer", "203.0.113.2");
  EXPECT_EQ(lookup("latecomer").first, 0);
  for (int i = 0; i < kNatTableSize; ++i) EXPECT_EQ(lookup(("user" + std::to_string(i)).c_str()).first, 5000 + i);
}

TEST_F(PortTable, AddressIsKeptTo255Characters) {
  std::string long_address(300, 'a');
  PORT_Set_Port_For_Account(5062, "alice", long_address.c_str());
  EXPECT_EQ(lookup("alice").second, std::string(255, 'a'));
}

class PortTableOfARunningStack : public sipua_test::StackFixture {
 protected:
  void TearDown() override {
    StackFixture::TearDown();
    PORT_Init();
  }
};

// The REGISTER answer handling records the port inside its own holding of the lock.
TEST_F(PortTableOfARunningStack, WriterRecordsAtOnceWhileItsCallerHoldsTheStackLock) {
  std::promise<void> recorded;
  std::thread caller([&] {
    locked([] { PORT_Set_Port_For_Account(5062, "alice", "203.0.113.1"); });
    recorded.set_value();
  });
  bool in_time = recorded.get_future().wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  if (!in_time) sipua_quit();  // a writer spinning on the lock gives up once the stack is gone
  caller.join();
  ASSERT_TRUE(in_time);
  locked([] { EXPECT_EQ(PORT_Get_Port_For_Account("alice", nullptr), 5062); });
}

}  // namespace
}  // namespace sipua
