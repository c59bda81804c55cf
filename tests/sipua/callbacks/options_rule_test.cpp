// The application's rule for OPTIONS outside dialogs, applied on the worker.
//
// Scenarios: a rule that gives 200 or 486 has that answer sent at once, without an event for the application and
// without the application's thread; a rule that gives no status (0, or one out of range) leaves the request to the
// application as before; without a rule the application hears every OPTIONS. The rule is asked once per request.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "caller_peer.h"
#include "core/sipua_internal.h"
#include "event_log.h"
#include "support/stack_fixture.h"

namespace sipua {
namespace {

using namespace std::chrono_literals;
using sipua_test::CallerPeer;

struct rule_state {
  int status;     // what the rule gives
  int asked = 0;  // how often the stack asked it
};

int given_status(void* context) {
  auto* state = static_cast<rule_state*>(context);
  ++state->asked;
  return state->status;
}

class OptionsRule : public sipua_test::StackFixture {
 protected:
  void set_rule(rule_state* state) {
    sipua_options_rule rule{.status = state != nullptr ? given_status : nullptr, .context = state};
    locked([&] { ASSERT_EQ(sipua_set_option(SIPUA_OPT_OPTIONS_ANSWER, &rule), 0); });
  }

  sipua_test::EventLog events;
};

TEST_F(OptionsRule, TheRuleAnswersOnTheWorkerOrLeavesTheRequestToTheApplication) {
  struct rule_case {
    const char* name;
    bool with_rule;
    int status;     // what the rule gives
    int answer;     // the answer that comes without the application, 0 for none
    bool reported;  // the application hears of the request
  } const cases[] = {
      {.name = "200", .with_rule = true, .status = 200, .answer = 200, .reported = false},
      {.name = "486", .with_rule = true, .status = 486, .answer = 486, .reported = false},
      {.name = "left to the application", .with_rule = true, .status = 0, .answer = 0, .reported = true},
      {.name = "out of range", .with_rule = true, .status = 180, .answer = 0, .reported = true},
      {.name = "no rule", .with_rule = false, .status = 0, .answer = 0, .reported = true},
  };
  int number = 0;
  for (const rule_case& tried : cases) {
    SCOPED_TRACE(tried.name);
    rule_state state{.status = tried.status};
    set_rule(tried.with_rule ? &state : nullptr);
    events = sipua_test::EventLog();
    CallerPeer peer(stack_port());
    const std::string call_id = "options-rule-" + std::to_string(++number);
    ASSERT_TRUE(peer.send({.method = "OPTIONS", .call_id = call_id, .branch = "optionsrule" + call_id}));

    std::vector<std::string> answers = peer.answers(call_id, "OPTIONS");
    if (tried.answer != 0) {
      ASSERT_EQ(answers.size(), 1U);
      EXPECT_EQ(peers::status_code(answers[0]), tried.answer);
      EXPECT_EQ(peers::header_value(answers[0], "Content-Length"), "0");
    } else {
      EXPECT_TRUE(answers.empty());
    }
    events.settle();
    EXPECT_EQ(events.count(SIPUA_MESSAGE_NEW), tried.reported ? 1 : 0);
    locked([&] { EXPECT_EQ(state.asked, tried.with_rule ? 1 : 0); });
  }
  set_rule(nullptr);
}

}  // namespace
}  // namespace sipua
