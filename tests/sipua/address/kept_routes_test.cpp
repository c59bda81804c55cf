// The found routes kept for a moment, over kernels the test describes and the stack's clock moved by the test.
//
// Scenarios: a route found is answered again from the table until it is kRouteKeptMicroseconds old, even when the
// kernel's answer has changed meanwhile, and asked afresh from then on; each destination keeps its own; a missing
// route is asked each time and never kept; a clock set back past a kept answer asks again; more destinations than
// the table holds each still get their own route; two kernels asked for the same destination keep apart; a stack
// started again asks afresh.
#include "address/kept_routes.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "core/clock.h"
#include "sipua/sipua.h"

namespace sipua {
namespace {

// A kernel's routing table as the test sets it, and how often it was asked.
struct FakeKernel {
  std::map<std::string, std::string> sources;  // destination -> source; a missing destination has no route
  int questions = 0;

  bool answer(in_addr destination, in_addr* source) {
    ++questions;
    char text[INET_ADDRSTRLEN];
    auto found = sources.find(inet_ntop(AF_INET, &destination, text, sizeof text));
    return found != sources.end() && inet_pton(AF_INET, found->second.c_str(), source) == 1;
  }
};

FakeKernel first_kernel;
FakeKernel second_kernel;

bool ask_first_kernel(in_addr destination, in_addr* source) { return first_kernel.answer(destination, source); }
bool ask_second_kernel(in_addr destination, in_addr* source) { return second_kernel.answer(destination, source); }

class KeptRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sipua_init(), 0);
    first_kernel = {};
    second_kernel = {};
  }
  void TearDown() override {
    sipua_quit();
    sipua_clock_reset();
  }

  // The source kept_route_source gives towards the destination (none: no route) and whether the kernel was asked.
  static std::optional<std::string> route_towards(const char* destination, route_question ask = ask_first_kernel) {
    in_addr target{};
    EXPECT_EQ(inet_pton(AF_INET, destination, &target), 1) << destination;
    in_addr source{};
    if (!kept_route_source(target, &source, ask)) return std::nullopt;
    char text[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, &source, text, sizeof text);
  }
};

TEST_F(KeptRoutes, FoundRouteIsKeptUntilItsTimeIsOver) {
  constexpr int kHalf = static_cast<int>(kRouteKeptMicroseconds / 2);
  struct {
    const char* name;
    int advance_microseconds;  // before the step
    const char* destination;
    std::optional<std::string> kernel_source;  // what the kernel answers from this step on; none: no route
    bool asked;
    std::optional<std::string> answered;
  } const steps[] = {
      {"first question goes to the kernel", 0, "198.51.100.1", "192.0.2.1", true, "192.0.2.1"},
      {"kept while young, whatever the kernel says now", 0, "198.51.100.1", "192.0.2.2", false, "192.0.2.1"},
      {"another destination asks its own", kHalf, "198.51.100.2", "192.0.2.3", true, "192.0.2.3"},
      {"asked again once as old as the time kept", kHalf, "198.51.100.1", "192.0.2.2", true, "192.0.2.2"},
      {"the younger one is still kept", 0, "198.51.100.2", "192.0.2.4", false, "192.0.2.3"},
      {"no route is asked", 0, "198.51.100.3", std::nullopt, true, std::nullopt},
      {"no route is not kept", 0, "198.51.100.3", std::nullopt, true, std::nullopt},
      {"a route that appears is found at once", 0, "198.51.100.3", "192.0.2.5", true, "192.0.2.5"},
  };
  for (const auto& step : steps) {
    sipua_clock_advance(0, step.advance_microseconds);
    if (step.kernel_source)
      first_kernel.sources[step.destination] = *step.kernel_source;
    else
      first_kernel.sources.erase(step.destination);
    int questions_before = first_kernel.questions;
    EXPECT_EQ(route_towards(step.destination), step.answered) << step.name;
    EXPECT_EQ(first_kernel.questions - questions_before, step.asked ? 1 : 0) << step.name;
  }
}

TEST_F(KeptRoutes, ClockSetBackPastAKeptRouteAsksAgain) {
  sipua_clock_advance(10);
  first_kernel.sources["198.51.100.1"] = "192.0.2.1";
  EXPECT_EQ(route_towards("198.51.100.1"), "192.0.2.1");
  sipua_clock_reset();
  first_kernel.sources["198.51.100.1"] = "192.0.2.2";
  EXPECT_EQ(route_towards("198.51.100.1"), "192.0.2.2");
  EXPECT_EQ(first_kernel.questions, 2);
}

TEST_F(KeptRoutes, MoreDestinationsThanTheTableHoldsEachGetTheirOwnRoute) {
  constexpr int kDestinations = 40;
  for (int i = 1; i <= kDestinations; ++i)
    first_kernel.sources["198.51.100." + std::to_string(i)] = "192.0.2." + std::to_string(i);
  for (int round = 0; round < 3; ++round) {
    for (int i = 1; i <= kDestinations; ++i) {
      std::string destination = "198.51.100." + std::to_string(i);
      EXPECT_EQ(route_towards(destination.c_str()), "192.0.2." + std::to_string(i)) << round;
    }
  }
}

TEST_F(KeptRoutes, EachKernelKeepsItsOwnAnswers) {
  first_kernel.sources["198.51.100.1"] = "192.0.2.1";
  second_kernel.sources["198.51.100.1"] = "203.0.113.1";
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(route_towards("198.51.100.1", ask_first_kernel), "192.0.2.1");
    EXPECT_EQ(route_towards("198.51.100.1", ask_second_kernel), "203.0.113.1");
  }
  EXPECT_EQ(first_kernel.questions, 1);
  EXPECT_EQ(second_kernel.questions, 1);
}

TEST_F(KeptRoutes, StackStartedAgainAsksAfresh) {
  first_kernel.sources["198.51.100.1"] = "192.0.2.1";
  EXPECT_EQ(route_towards("198.51.100.1"), "192.0.2.1");
  sipua_quit();
  ASSERT_EQ(sipua_init(), 0);
  first_kernel.sources["198.51.100.1"] = "192.0.2.2";
  EXPECT_EQ(route_towards("198.51.100.1"), "192.0.2.2");
  EXPECT_EQ(first_kernel.questions, 2);
}

}  // namespace
}  // namespace sipua
