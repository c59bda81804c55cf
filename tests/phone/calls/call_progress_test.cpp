// The answers to our own INVITE and the end of a call on records made for each case: the line's state after a 200
// (held stays held), the call observers, and the BYE that turns the line off. The records' dialogs do not exist, so
// the engine's handlers send nothing.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "call_events_fixture.h"
#include "engine/calls/calls.h"

namespace phone {
namespace {

using phone_test::answer_in_dialog;
using phone_test::Message;
using phone_test::request_in_dialog;

class CallProgressTest : public phone_test::CallEventsFixture {};

TEST_F(CallProgressTest, TheLineAndTheObserversFollowTheAnswersAndTheEndOfTheCall) {
  const Message invite = request_in_dialog("INVITE");
  const Message ok = answer_in_dialog(200, "OK");
  const Message bye = request_in_dialog("BYE");
  const struct {
    const char* name;
    int line_state;
    int event_type;
    int state_after;
    QList<bool> observed;  // what the call observers were told
  } cases[] = {
      {"a 200 to a call being placed connects it",
       LnStateCalling,
       sipua::SIPUA_CALL_ANSWERED,
       LnStateConnected,
       {true}},
      {"a 200 to a held call's re-INVITE keeps it held", LnStateHolded, sipua::SIPUA_CALL_ANSWERED, LnStateHolded, {}},
      {"a 200 to a connected call's re-INVITE", LnStateConnected, sipua::SIPUA_CALL_ANSWERED, LnStateConnected, {}},
      {"the peer's BYE turns the line off", LnStateConnected, sipua::SIPUA_CALL_CLOSED, LnStateOff, {false}},
      {"a failure shows its reason until the line goes off",
       LnStateCalling,
       sipua::SIPUA_CALL_REQUESTFAILURE,
       LnStateCalling,
       {}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    engine::__call_init();
    for (int slot = 1; slot < 6; ++slot) call_lines_->SetState(LnStateOff, nullptr, line(slot));
    call_on_line(1, 0, row.line_state);
    QSignalSpy observed(manager_.get(), &NSIP::CallStateChangeNotification);
    const bool failure = row.event_type == sipua::SIPUA_CALL_REQUESTFAILURE;
    const Message busy = answer_in_dialog(486, "Busy Here");
    const osip_message_t* request = row.event_type == sipua::SIPUA_CALL_CLOSED ? bye.get() : invite.get();
    manager_->SIPHandler(
        event_of(row.event_type, 1, const_cast<osip_message_t*>(request), failure ? busy.get() : ok.get()));
    EXPECT_EQ(line(1).State(), row.state_after);
    QList<bool> told;
    for (const QList<QVariant>& arguments : observed) told.append(arguments.first().toBool());
    EXPECT_EQ(told, row.observed);
    if (failure) EXPECT_EQ(line(1).text(QStringLiteral("status")), QStringLiteral("Busy Here"));
  }
}

}  // namespace
}  // namespace phone
