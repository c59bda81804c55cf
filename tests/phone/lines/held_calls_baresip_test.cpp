// A held call ends as any other: the manager with its lines as in the program, a real kamailio and a real baresip
// that answers at once, the line buttons pressed as the window presses them.
//
// Scenarios (RFC 3261 15.1.1: either party ends the dialog with BYE, also while its media is on hold):
// - our hold by the line's button unselects the line; End then acts on that held line and baresip gets the BYE;
// - baresip's hold leaves the line selected and held by the peer; End ends it;
// - the line held for a transfer (its consultation line waiting to dial): End gives up the waiting line, a second
//   End the held call;
// - quit (Release) ends a call we hold.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "engine/calls/calls.h"
#include "engine/calls/phone_globals.h"
#include "line_fakes.h"
#include "live_calls_fixture.h"

namespace phone {
namespace {

class HeldCallsBaresip : public phone_test::LiveCallsFixture {
 protected:
  HeldCallsBaresip() { logged_in_ = true; }

  void SetUp() override {
    LiveCallsFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (int tag = 0; tag < 6; ++tag) {
      buttons_[static_cast<size_t>(tag)] = std::make_unique<phone_test::FakeButton>(tag);
      call_lines_->GetImageForLineButton(*buttons_[static_cast<size_t>(tag)]);
    }
  }

  bool press(int tag) { return call_lines_->AnimButtonPressed(*buttons_[static_cast<size_t>(tag)]); }

  // Dials baresip on the selected line 1 and waits until the call is up and its ACK reached baresip.
  void connect() {
    ASSERT_TRUE(press(1));
    dial(1, QStringLiteral("tester"), phone::NSIP::LoggedServers().first());
    ASSERT_TRUE(run_until([&] { return line(1).State() == LnStateConnected; })) << line(1).State();
    ASSERT_TRUE(event_at(*baresip_, "CALL_ESTABLISHED").has_value());
    ASSERT_TRUE(request_at(*baresip_, "INVITE").has_value());
    ASSERT_TRUE(request_at(*baresip_, "ACK").has_value());
  }

  // Holds the call on line 1 by its button, as a user does, and waits until baresip acknowledged the hold.
  void hold_by_button() {
    ASSERT_TRUE(press(1));
    ASSERT_EQ(line(1).State(), LnStateHolded);
    ASSERT_TRUE(request_at(*baresip_, "INVITE").has_value());
    ASSERT_TRUE(request_at(*baresip_, "ACK").has_value());
  }

  // What the window's End does with the line End acts on.
  void press_end() {
    NLine* hung = call_lines_->LineToHangUp();
    ASSERT_NE(hung, nullptr);
    ASSERT_NE(hung->Id(), 0) << "End acts on no call line";
    bool done = true;
    if (NLine::StateIsBusy(hung->State())) done = actions_->HangUpLine(*hung);
    if (done) call_lines_->SetState(LnStateOff, nullptr, *hung);
  }

  // baresip got our BYE and the call's record is gone.
  void expect_ended_by_us() {
    EXPECT_TRUE(request_at(*baresip_, "BYE").has_value());
    EXPECT_TRUE(event_at(*baresip_, "CALL_CLOSED").has_value());
    EXPECT_TRUE(run_until([] { return engine::count_calls() == 0; }));
  }

  std::array<std::unique_ptr<phone_test::FakeButton>, 6> buttons_;
};

TEST_F(HeldCallsBaresip, EndEndsACallHeldByItsLineButton) {
  connect();
  if (HasFatalFailure()) return;
  hold_by_button();
  if (HasFatalFailure()) return;
  EXPECT_EQ(call_lines_->SelectedLines(), QList<int>{0});
  press_end();
  expect_ended_by_us();
  EXPECT_EQ(line(1).State(), LnStateOff);
}

TEST_F(HeldCallsBaresip, EndEndsACallThePeerHolds) {
  connect();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(baresip_->hold());
  ASSERT_TRUE(run_until([&] { return line(1).State() == LnStateHolded2; })) << line(1).State();
  press_end();
  expect_ended_by_us();
  EXPECT_EQ(line(1).State(), LnStateOff);
}

TEST_F(HeldCallsBaresip, EndEndsTheWaitingLineThenTheCallHeldForATransfer) {
  connect();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(actions_->TransferCall(line(1)));
  ASSERT_EQ(line(1).State(), LnStateHolded);
  ASSERT_TRUE(request_at(*baresip_, "INVITE").has_value());
  ASSERT_TRUE(request_at(*baresip_, "ACK").has_value());
  press_end();  // the consultation line, waiting to dial
  EXPECT_EQ(line(1).State(), LnStateHolded);
  press_end();
  expect_ended_by_us();
  EXPECT_EQ(line(1).State(), LnStateOff);
}

TEST_F(HeldCallsBaresip, QuitEndsACallWeHold) {
  connect();
  if (HasFatalFailure()) return;
  hold_by_button();
  if (HasFatalFailure()) return;
  call_lines_->Release();
  expect_ended_by_us();
}

}  // namespace
}  // namespace phone
