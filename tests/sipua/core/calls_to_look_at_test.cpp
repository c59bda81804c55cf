// The calls the call pass looks at between its walks over every call.
//
// Scenarios: each call asked for is handed out once, in the order asked, however often it was asked; a call freed
// before its pass is not handed out, and one freed during the pass becomes null there while the others stay; a call
// asked for during a pass waits for the next; a walk over every call drops what was asked.
#include "core/calls_to_look_at.h"

#include <gtest/gtest.h>

#include <vector>

#include "call/call.h"

namespace sipua {
namespace {

class CallsToLookAt : public ::testing::Test {
 protected:
  void TearDown() override { drop_call_looks(); }

  // One pass: what it is handed.
  std::vector<sipua_call*> pass() {
    std::vector<sipua_call*> looked = begin_call_looks();
    end_call_looks();
    return looked;
  }

  sipua_call first{}, second{}, third{};
};

TEST_F(CallsToLookAt, EachCallAskedForIsHandedOutOnceInTheOrderAsked) {
  look_at_call_soon(&second);
  look_at_call_soon(&first);
  look_at_call_soon(&second);
  look_at_call_soon(nullptr);
  look_at_call_soon(&third);
  EXPECT_EQ(pass(), (std::vector<sipua_call*>{&second, &first, &third}));
  EXPECT_TRUE(pass().empty());
}

TEST_F(CallsToLookAt, AFreedCallIsNotHandedOutAndOneFreedDuringThePassBecomesNull) {
  look_at_call_soon(&first);
  look_at_call_soon(&second);
  look_at_call_soon(&third);
  forget_call_look(&first);
  const std::vector<sipua_call*>& looked = begin_call_looks();
  ASSERT_EQ(looked, (std::vector<sipua_call*>{&second, &third}));
  forget_call_look(&second);
  EXPECT_EQ(looked, (std::vector<sipua_call*>{nullptr, &third}));
  end_call_looks();
}

TEST_F(CallsToLookAt, ACallAskedForDuringAPassWaitsForTheNext) {
  look_at_call_soon(&first);
  const std::vector<sipua_call*>& looked = begin_call_looks();
  look_at_call_soon(&first);
  look_at_call_soon(&second);
  EXPECT_EQ(looked, (std::vector<sipua_call*>{&first}));
  end_call_looks();
  EXPECT_EQ(pass(), (std::vector<sipua_call*>{&first, &second}));
}

TEST_F(CallsToLookAt, AWalkOverEveryCallDropsWhatWasAsked) {
  look_at_call_soon(&first);
  drop_call_looks();
  EXPECT_TRUE(pass().empty());
  look_at_call_soon(&first);
  EXPECT_EQ(pass(), (std::vector<sipua_call*>{&first}));
}

}  // namespace
}  // namespace sipua
