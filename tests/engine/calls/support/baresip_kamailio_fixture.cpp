/*
 * Brings up a SIP proxy, the stack with its media engine, and a second phone, then registers our
 * side so that calls can flow between the two. The proxy starts first because both registrations
 * need its port, and teardown runs the other way, so it outlives everything that talks to it.
 * Calls are awaited through a CallDispatch, which handles the stack's events while the test's
 * thread waits.
 */
#include "support/baresip_kamailio_fixture.h"

#include "engine/calls/calls.h"
#include "engine/calls/codec_order.h"
#include "engine/calls/sound_control.h"
#include "engine/media/pipes/media_pipes.h"
#include "peers/find_program.h"

namespace calls_test {
namespace {

// Given both to the proxy's account and to the stack's credentials; the two must agree for the
// registration to succeed.
constexpr const char* kPassword = "alice-secret";

}  // namespace

void BaresipKamailioFixture::SetUp() {
  // Checked before anything is started. After a skip TearDown still runs, with both peer pointers
  // null.
  if (!peers::find_program("kamailio", {"/usr/sbin"})) GTEST_SKIP() << "kamailio is not installed";
  if (!peers::find_program("baresip")) GTEST_SKIP() << "baresip is not installed";
  peers::KamailioOptions options;
  options.accounts = {{kUser, kPassword}};
  kamailio = peers::Kamailio::start(options);
  ASSERT_NE(kamailio, nullptr);
  StackFixture::SetUp();
  locked([] {
    ASSERT_EQ(sipua::sipua_set_option(sipua::SIPUA_OPT_IPV4_FOR_GATEWAY, "127.0.0.1"), 0);
    ASSERT_EQ(sipua::sipua_add_authentication_info(kUser, kUser, kPassword, nullptr, "127.0.0.1"), 0);
  });
  engine::__call_init();
  ASSERT_TRUE(media::make_sound_pipes());
  peers::BaresipOptions peer = baresip_options();
  peer.registrar = "127.0.0.1:" + std::to_string(kamailio->port());
  baresip = peers::Baresip::start(peer);
  ASSERT_NE(baresip, nullptr);
  register_with_kamailio();
}

void BaresipKamailioFixture::TearDown() {
  baresip.reset();
  gConference.reset();
  media::close_sound_pipes();
  StackFixture::TearDown();
  kamailio.reset();
}

peers::BaresipOptions BaresipKamailioFixture::baresip_options() const {
  return {.codec_modules = {"g722.so", "gsm.so"}};
}

std::string BaresipKamailioFixture::aor(const char* user) const {
  return std::string("sip:") + user + "@127.0.0.1:" + std::to_string(kamailio->port());
}

void BaresipKamailioFixture::register_with_kamailio() {
  int rid = 0;
  locked([&] {
    osip_message_t* reg = nullptr;
    std::string registrar = "sip:127.0.0.1:" + std::to_string(kamailio->port());
    rid = sipua::sipua_register_build_initial_register("<sip:alice@127.0.0.1>", registrar.c_str(), nullptr, 600, &reg);
    ASSERT_GT(rid, 0);
    ASSERT_EQ(sipua::sipua_register_send_register(rid, reg), 0);
  });
  // The wait starts only after the locked block above has ended, so the lock is free while events
  // are handled.
  CallDispatch registering;
  ASSERT_TRUE(registering.run_until_type(sipua::SIPUA_REGISTRATION_SUCCESS, kSipTimeout));
}

call* BaresipKamailioFixture::incoming_call_from_baresip(CallDispatch& dispatch) {
  if (!baresip->dial(aor(kUser)) || !dispatch.run_until_type(sipua::SIPUA_CALL_INVITE, kSipTimeout)) {
    ADD_FAILURE() << "baresip's call did not come";
    return nullptr;
  }
  // The INVITE handler's result serves as the call's cid; zero or less means that it made no
  // record.
  const int cid = dispatch.last(sipua::SIPUA_CALL_INVITE)->result;
  call* record = cid > 0 ? engine::call_locate_call_by_cid(cid) : nullptr;
  if (record == nullptr) ADD_FAILURE() << "no call record for cid " << cid;
  return record;
}

// Members are initialised in the order they are declared: the codec settings must be in force and
// the dispatcher ready before the call comes in.
BaresipKamailioFixture::CaseCall::CaseCall(BaresipKamailioFixture& fixture, int codec, const char* audio_order)
    : settings(codec, 0),
      dispatch(audio_order, engine::default_video_codec_order(125)),
      record(fixture.incoming_call_from_baresip(dispatch)) {}

bool BaresipKamailioFixture::participants_become(CallDispatch& dispatch, int count) {
  return dispatch.run_until([&] { return engine::os_sound_count_participants() == count; }, kSipTimeout);
}

}  // namespace calls_test
