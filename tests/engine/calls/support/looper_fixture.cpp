// The looper fixture: the facade on loopback, the test's main thread and the record of steps.
#include "support/looper_fixture.h"

#include <osipparser2/osip_parser.h>

#include <algorithm>

#include "engine/calls/calls.h"

namespace calls_test {
namespace {

// Guards gSteps and gNextSequence, which the stack's side and the main thread both reach.
// gMainThread is outside it: SetUp writes it before a phone exists.
std::mutex gStepsMutex;
std::vector<looper_step> gSteps;
// SetUp does not reset it, so numbers run on from test to test; compare them with each other, not
// with fixed values.
int gNextSequence = 1;
std::thread::id gMainThread;

// The text is allocated by osip, so it is copied by length and released with osip_free. A null
// message or one that cannot be written out gives an empty string.
std::string message_text(osip_message_t* message) {
  char* text = nullptr;
  size_t length = 0;
  if (message == nullptr || osip_message_to_str(message, &text, &length) != 0) return {};
  std::string copy(text, length);
  osip_free(text);
  return copy;
}

// A plain function has no fixture to write to, which is why the steps are globals. A request has
// status 0 and its own method; an answer has no method, so our 200 to an INVITE is kept with
// status 200 and cseq_method "INVITE".
void keep_sent(osip_message_t* message, int received) {
  if (received != 0) return;
  looper_step step{.kind = looper_step::kSent, .sequence = 0};
  step.status = message->status_code;
  step.method = message->sip_method != nullptr ? message->sip_method : "";
  step.cseq_method = message->cseq != nullptr && message->cseq->method != nullptr ? message->cseq->method : "";
  step.text = message_text(message);
  record_step(std::move(step));
}

}  // namespace

std::thread::id main_thread_id() { return gMainThread; }

void record_step(looper_step step) {
  std::lock_guard lock(gStepsMutex);
  // Numbered under the same lock as the push, so numbers and positions agree whichever thread
  // records. The 0 that callers put in is overwritten.
  step.sequence = gNextSequence++;
  gSteps.push_back(std::move(step));
}

std::string TestSettings::text_setting(std::string_view key) const {
  const auto found = texts.find(key);
  return found != texts.end() ? found->second : std::string();
}

double TestSettings::float_setting(std::string_view key) const {
  const auto found = numbers.find(key);
  return found != numbers.end() ? found->second : 0.0;
}

bool TestSettings::bool_setting(std::string_view key) const { return float_setting(key) != 0; }

int TestSettings::int_setting(std::string_view key) const { return static_cast<int>(float_setting(key)); }

void RecordingManager::SIPHandler(sipua::sipua_event event) {
  looper_step step{.kind = looper_step::kHandedOver, .sequence = 0};
  step.type = event.type;
  step.cid = event.cid;
  step.did = event.did;
  step.tid = event.tid;
  step.rid = event.rid;
  step.sid = event.sid;
  step.status = event.response != nullptr ? event.response->status_code : 0;
  step.method = event.request != nullptr && event.request->sip_method != nullptr ? event.request->sip_method : "";
  // Reading the whole request shows, under AddressSanitizer, that it is still alive.
  step.text = message_text(event.request);
  step.on_main_thread = std::this_thread::get_id() == gMainThread;
  // Recorded before on_event runs, so whatever the test sends from there gets a later sequence
  // number than the event that caused it.
  record_step(std::move(step));
  if (on_event) on_event(event);
}

void RecordingManager::AddAuthInfo(const std::vector<std::string>& info) {
  looper_step step{.kind = looper_step::kAuthInfo, .sequence = 0};
  step.info = info;
  step.on_main_thread = std::this_thread::get_id() == gMainThread;
  record_step(std::move(step));
  // Only a request of exactly three entries is answered, and only when the test gave a password;
  // otherwise it is just recorded. The first entry serves as both names and the third goes in
  // last; the second is not used.
  if (info.size() != 3 || password.empty()) return;
  if (sipua::sipua_lock() != 0) return;
  sipua::sipua_add_authentication_info(info[0].c_str(), info[0].c_str(), password.c_str(), nullptr, info[2].c_str());
  sipua::sipua_unlock();
}

void LooperFixture::SetUp() {
  // The thread that runs SetUp counts as the main thread; the check in TearDown compares every
  // hand-over with it.
  gMainThread = std::this_thread::get_id();
  {
    std::lock_guard lock(gStepsMutex);
    gSteps.clear();
  }
  engine::__call_init();
}

void LooperFixture::TearDown() {
  // The event thread waited while the main thread ran every hand-over.
  for (const looper_step& step : steps())
    if (step.kind != looper_step::kSent) EXPECT_TRUE(step.on_main_thread) << "step " << step.sequence;
  // The queue is closed while the phone still exists, and the listen address is cleared only after
  // the phone that used it is gone.
  main_thread.close();
  phone.reset();
  engine::set_listen_address(nullptr);
}

void LooperFixture::start_phone() {
  // 0: the stack binds a free port, read back below.
  settings.numbers["sipPort"] = 0;
  // Must be set before StartCommunication brings the stack up, or it would not apply to this
  // phone.
  engine::set_listen_address("127.0.0.1");
  phone = engine::NPhone::initWithData(services);
  phone->StartCommunication(manager);
  // A failure leaves start_phone only; the calling test goes on, with port_ still 0.
  ASSERT_TRUE(phone->MainLooper()->StackRunning());
  locked([this] {
    // Contacts name the loopback address, so peers answer and call on loopback.
    sipua::sipua_set_option(sipua::SIPUA_OPT_IPV4_FOR_GATEWAY, "127.0.0.1");
    // Messages sent before this point are not among the steps.
    sipua::sipua_set_cbsip_message(keep_sent);
    port_ = sipua::sipua_get_sip_port();
  });
}

bool LooperFixture::run_until(const std::function<bool(const std::vector<looper_step>&)>& condition,
                              std::chrono::milliseconds within) {
  // Each test of the condition gets a fresh copy of the steps, so pointers found inside it must
  // not be kept.
  return main_thread.run_until([&] { return condition(steps()); }, within);
}

void LooperFixture::run_for(std::chrono::milliseconds window) { main_thread.run_for(window); }

void LooperFixture::locked(const std::function<void()>& work) {
  ASSERT_EQ(sipua::sipua_lock(), 0);
  // An ASSERT that fails in the work returns from the work alone, so the unlock below still runs.
  // When the lock is refused, the work is not run.
  work();
  sipua::sipua_unlock();
}

std::vector<looper_step> LooperFixture::steps() {
  std::lock_guard lock(gStepsMutex);
  return gSteps;
}

int LooperFixture::count(const std::vector<looper_step>& steps, looper_step::Kind kind, int type_or_status) {
  return static_cast<int>(std::count_if(steps.begin(), steps.end(), [&](const looper_step& step) {
    // Sent steps are compared by status, the others by type. So kSent with 0 counts our requests,
    // and kAuthInfo with 0 counts every credentials request, as their type stays 0.
    return step.kind == kind && (kind == looper_step::kSent ? step.status : step.type) == type_or_status;
  }));
}

// The result points into the vector passed in, so hand over a named copy: with steps() as a direct
// argument it would dangle after the statement.
const looper_step* LooperFixture::first_handed(const std::vector<looper_step>& steps, int type) {
  for (const looper_step& step : steps)
    if (step.kind == looper_step::kHandedOver && step.type == type) return &step;
  return nullptr;
}

// With the default status 0 this finds a request; "INVITE" with 200 finds our answer to an INVITE.
// The result lives only as long as the caller's vector.
const looper_step* LooperFixture::first_sent(const std::vector<looper_step>& steps, const std::string& cseq_method,
                                             int status) {
  for (const looper_step& step : steps)
    if (step.kind == looper_step::kSent && step.cseq_method == cseq_method && step.status == status) return &step;
  return nullptr;
}

}  // namespace calls_test
