// The transfer machine of the attended transfer over call records made for each case: the user's second press, the
// consultation call coming up, the transferee's NOTIFY with and without the consultation call, a closed call of the
// set and a refused consultation call. The records' dialogs do not exist, so the hang-ups and holds send nothing.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <string>

#include "call_events_fixture.h"
#include "engine/calls/calls.h"

namespace phone {
namespace {

using phone_test::answer_in_dialog;
using phone_test::Message;
using phone_test::request_in_dialog;

class TransferMachineTest : public phone_test::CallEventsFixture {
 protected:
  static std::vector<int> modes() {
    std::vector<int> found;
    for (int i = 0; i < 5; ++i) found.push_back(engine::calls[i].ext_mode);
    return found;
  }
};

TEST_F(TransferMachineTest, TheStepsOfTheMachineByModeAndEvent) {
  const Message notify = request_in_dialog("NOTIFY");
  const Message reinvite = request_in_dialog("INVITE");
  const struct {
    const char* name;
    int transferred_mode;   // of the call on line 1 (0: no record)
    int consultation_mode;  // of the call on line 2 (0: no record)
    int event_type;         // -1: the user's press, without event
    int event_line;         // the line the machine is given
    bool notify;            // the event's request is the transferee's NOTIFY
    bool result;
    std::vector<int> modes;  // of the five records after it
    bool lines_off;          // lines 1 and 2 are Off after it
  } cases[] = {
      {"the second press finds the consultation reserved", 1, 2, -1, 1, false, false, {1, 2, 0, 0, 0}, false},
      {"a press once the consultation is up holds it", 1, 3, -1, 2, false, true, {1, 3, 0, 0, 0}, false},
      {"the consultation's first event: up", 1, 2, sipua::SIPUA_CALL_ANSWERED, 2, false, true, {1, 3, 0, 0, 0}, false},
      {"the hold's answer sends the REFER", 1, 3, sipua::SIPUA_CALL_ANSWERED, 2, false, true, {1, 4, 0, 0, 0}, false},
      {"a closed call of the set clears every mode",
       1,
       3,
       sipua::SIPUA_CALL_CLOSED,
       2,
       false,
       true,
       {0, 0, 0, 0, 0},
       false},
      {"the NOTIFY ends both calls", 1, 4, sipua::SIPUA_CALL_MESSAGE_NEW, 1, true, true, {0, 0, 0, 0, 0}, true},
      {"the NOTIFY after the consultation closed",
       1,
       0,
       sipua::SIPUA_CALL_MESSAGE_NEW,
       1,
       true,
       false,
       {0, 0, 0, 0, 0},
       false},
      {"a call in no transfer", 0, 0, sipua::SIPUA_CALL_ANSWERED, 1, false, false, {0, 0, 0, 0, 0}, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    engine::__call_init();
    for (int slot = 1; slot < 6; ++slot) call_lines_->SetState(LnStateOff, nullptr, line(slot));
    if (row.transferred_mode != 0) call_on_line(1, row.transferred_mode, LnStateConnected);
    if (row.consultation_mode != 0) call_on_line(2, row.consultation_mode, LnStateConnected);
    const sipua::sipua_event event =
        event_of(row.event_type, row.event_line, row.notify ? notify.get() : reinvite.get());
    QSignalSpy calls_changed(manager_.get(), &NSIP::CallStateChangeNotification);
    const bool result = events_->CallTransferManagement(row.event_type < 0 ? nullptr : &event, line(row.event_line));
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(modes(), row.modes);
    if (row.lines_off) {
      EXPECT_EQ(line(1).State(), LnStateOff);
      EXPECT_EQ(line(2).State(), LnStateOff);
      EXPECT_EQ(engine::count_calls(), 0);
      ASSERT_EQ(calls_changed.size(), 1);
      EXPECT_FALSE(calls_changed.first().first().toBool());
    }
  }
}

TEST_F(TransferMachineTest, ARefusedConsultationCallClearsEveryModeAndShowsItsReasonInRed) {
  call_on_line(1, 1, LnStateConnected);
  call_on_line(2, 3, LnStateCalling);
  const Message invite = request_in_dialog("INVITE");
  const Message busy = answer_in_dialog(486, "Busy Here");
  manager_->SIPHandler(event_of(sipua::SIPUA_CALL_REQUESTFAILURE, 2, invite.get(), busy.get()));
  EXPECT_EQ(modes(), (std::vector<int>{0, 0, 0, 0, 0}));
  EXPECT_EQ(line(2).text(QStringLiteral("status")), QStringLiteral("Busy Here"));
  EXPECT_EQ(line(2).valueForKey(QStringLiteral("statusColor")).toInt(), static_cast<int>(LineColour::Red));
  dispatch_for(std::chrono::milliseconds(NSIPCallEvents::kFailureShownSeconds * 1000 + 300));
  EXPECT_EQ(line(2).State(), LnStateOff);
  EXPECT_EQ(line(1).State(), LnStateConnected);
}

}  // namespace
}  // namespace phone
