/*
 * Runs the manager with its own stack against a kamailio and a baresip started for each test,
 * while one sound server serves the whole suite. SetUp starts the peers, then the manager, and
 * returns once baresip is registered. The helpers dial, answer, consult and hang up through the
 * call lines and wait in run_until, which keeps the main thread working between checks of a
 * condition.
 */
#include "live_calls_fixture.h"

#include <gtest/gtest.h>

#include "engine/calls/calls.h"
#include "engine/calls/main_looper.h"
#include "peers/find_program.h"

namespace phone_test {

peers::PulseServer* LiveCallsFixture::sound_ = nullptr;

// The result may be null, which SetUp reports for each test. The raw pointer is owned by the suite
// and deleted in TearDownTestSuite.
void LiveCallsFixture::SetUpTestSuite() { sound_ = peers::PulseServer::start({{"speaker", "Speaker"}}).release(); }

void LiveCallsFixture::TearDownTestSuite() {
  delete sound_;
  sound_ = nullptr;
}

LiveCallsFixture::LiveCallsFixture() : CallEventsFixture(Stack::kManager) {
  // 0: the stack binds a free port, which SetUp reads back.
  defaults_->set(QStringLiteral("sipPort"), 0);
  // Both outputs name the one speaker the suite's sound server was started with.
  defaults_->set(QStringLiteral("outputN"), QStringLiteral("Speaker"));
  defaults_->set(QStringLiteral("outputN2"), QStringLiteral("Speaker"));
}

void LiveCallsFixture::SetUp() {
  if (!peers::find_program("kamailio", {"/usr/sbin"})) GTEST_SKIP() << "kamailio is not installed";
  if (!peers::find_program("baresip")) GTEST_SKIP() << "baresip is not installed";
  ASSERT_NE(sound_, nullptr);
  kamailio_ = peers::Kamailio::start();
  ASSERT_NE(kamailio_, nullptr);
  peers::BaresipOptions options = baresip_options();
  // Kamailio has to run before this, since its port is part of the registrar's address.
  options.registrar = registrar().toStdString();
  baresip_ = peers::Baresip::start(options);
  ASSERT_NE(baresip_, nullptr);
  // The account is stored before Start so that the manager finds it when it comes up.
  if (logged_in_) store_accounts({QVariantMap{{"user", "alice"}, {"address", registrar()}, {"active", true}}});
  engine::set_listen_address("127.0.0.1");
  manager_->Start();
  sip_port_ = stack_port();
  ASSERT_GT(sip_port_, 0);
  announce_loopback();
  // Kamailio's location table is the proof that calls to "tester" can be routed; before that a
  // dial through it could fail.
  ASSERT_TRUE(run_until([&] { return kamailio_->rpc("ul.dump").find("tester") != std::string::npos; }));
  if (logged_in_) ASSERT_TRUE(run_until([] { return phone::NSIP::LoggedServers().size() == 1; }));
}

peers::BaresipOptions LiveCallsFixture::baresip_options() const {
  return {.auto_answer = true, .codec_modules = {"g722.so", "gsm.so"}, .sip_trace = true};
}

QString LiveCallsFixture::registrar() const { return QStringLiteral("127.0.0.1:%1").arg(kamailio_->port()); }

phone::ServerPtr LiveCallsFixture::account_at(const QString& address, int codec) {
  return phone::NServer::ServerWithObject({{"user", "alice"}, {"address", address}, {"codec", codec}});
}

void LiveCallsFixture::dial(int slot, const QString& number, const phone::ServerPtr& account) {
  phone::NLine& placed = line(slot);
  // A selected line may be Ready already.
  if (placed.State() == phone::LnStateOff) ASSERT_TRUE(call_lines_->SetState(phone::LnStateReady, account, placed));
  // A failed assertion only leaves dial, so the number is not dialled, but the caller goes on and
  // meets the failure in its own wait.
  ASSERT_TRUE(call_lines_->SetState(phone::LnStateDialing, account, placed));
  placed.setValue(number, QStringLiteral("dial"));
  actions_->DialAtLine(placed);
}

bool LiveCallsFixture::run_until(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  // The condition is checked before the clock, so it is tried at least once even with a bound of
  // zero. The clock is read only between slices of 20 ms, so the wait can run over the bound by
  // about a slice.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    dispatch_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::optional<std::string> LiveCallsFixture::while_running(
    const std::function<std::optional<std::string>(std::chrono::milliseconds)>& wait) {
  std::optional<std::string> found;
  run_until([&] {
    // Each round blocks in the peer's wait for a short slice, then run_until gives the main thread
    // its turn. The result stays empty if nothing comes within the default bound.
    found = wait(std::chrono::milliseconds(20));
    return found.has_value();
  });
  return found;
}

phone::NLine* LiveCallsFixture::answer_by_selecting() {
  if (!run_until([&] { return ringing_line() != nullptr; })) {
    ADD_FAILURE() << "no call rings";
    return nullptr;
  }
  // Taken before the line is selected: once answered it no longer rings, and ringing_line would
  // not find it.
  phone::NLine& answered = *ringing_line();
  call_lines_->SelectLine(answered);
  EXPECT_EQ(answered.State(), phone::LnStateConnected);
  const bool active = run_until([&] {
    // Looked up by id on every pass, as the record may be absent; the line's Connected state alone
    // does not show that the call is active.
    const call* record = engine::call_locate_call_by_cid(answered.callId());
    return record != nullptr && record->slot_state == engine::SLOT_ACTIVE;
  });
  EXPECT_TRUE(active) << "the answered call is not active";
  return active ? &answered : nullptr;
}

phone::NLine* LiveCallsFixture::consult(phone::NLine& transferred, const QString& number) {
  if (!actions_->TransferCall(transferred)) {
    ADD_FAILURE() << "the transfer did not start";
    return nullptr;
  }
  transferred.setValue(true, QStringLiteral("transferLine"));
  phone::NLine* consulting = call_lines_->CurrentLine();
  // The transfer should have moved the current line to a free one. If it is still the transferred
  // line, dialling there would disturb the very call to be transferred.
  if (consulting == nullptr || consulting == &transferred) {
    ADD_FAILURE() << "no free line for the consultation";
    return nullptr;
  }
  dial(consulting->Id(), number, account_at(registrar(), 0));
  const bool answered = run_until([&] {
    const call* record = engine::call_locate_call_by_cid(consulting->callId());
    // Both sides must agree: the line shows Connected and the engine's record has reached the mode
    // awaited here.
    return consulting->State() == phone::LnStateConnected && record != nullptr && record->ext_mode == 3;
  });
  EXPECT_TRUE(answered) << "the consultation call was not answered";
  return answered ? consulting : nullptr;
}

void LiveCallsFixture::hang_up_all() {
  for (int slot = 1; slot < 6; ++slot) {
    if (line(slot).callId() > 0) actions_->HangUpLine(line(slot));
    // Done for lines without a call too, so that slots 1 to 5 all end up Off; slot 0 is left
    // alone.
    call_lines_->SetState(phone::LnStateOff, nullptr, line(slot));
  }
  run_until([] { return engine::count_calls() == 0; });
}

}  // namespace phone_test
