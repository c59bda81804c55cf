// A test fixture with the stack, the call handlers and the real media engine on loopback, registered as alice with a
// real kamailio, and a real baresip registered there as tester. The fixture owns both peers; its helpers run on the
// test's thread and take the stack's global lock themselves.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "engine/media/call_record.h"
#include "peers/baresip.h"
#include "peers/kamailio.h"
#include "support/call_dispatch.h"
#include "support/sdp_offers.h"
#include "support/stack_fixture.h"

namespace calls_test {

class BaresipKamailioFixture : public sipua_test::StackFixture {
 protected:
  static constexpr const char* kUser = "alice";
  static constexpr std::chrono::seconds kSipTimeout{10};

  void SetUp() override;
  void TearDown() override;

  // baresip's options before the registrar is filled in: g722 and gsm beside g711 unless a test wants more.
  virtual peers::BaresipOptions baresip_options() const;

  // "sip:user@" kamailio's address.
  std::string aor(const char* user) const;
  // Has baresip call alice and waits for the INVITE: its call record, or null (with a failure noted) when none came.
  call* incoming_call_from_baresip(CallDispatch& dispatch);
  // A call from baresip taken while the account's codec and our audio codec order are a case's (they hold for the
  // object's life; the video order is the default); `record` is null, with a failure noted, when none came.
  struct CaseCall {
    CaseCall(BaresipKamailioFixture& fixture, int codec, const char* audio_order);
    sdp_test::CodecSettings settings;
    CallDispatch dispatch;
    call* record;
  };

  // Waits until the media engine runs that many participants.
  bool participants_become(CallDispatch& dispatch, int count);

  std::unique_ptr<peers::Kamailio> kamailio;
  std::unique_ptr<peers::Baresip> baresip;

 private:
  void register_with_kamailio();
};

}  // namespace calls_test
