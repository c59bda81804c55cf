// The call side of the SIP manager started as in the program (its stack, event thread and sound device on a private
// PulseAudio server), with a real kamailio and a real baresip registered there as "tester" that answers at once. Calls
// go out through an account whose address is kamailio's, or straight to a peer's port; alice registers there only when
// a test asks.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "call_events_fixture.h"
#include "peers/baresip.h"
#include "peers/kamailio.h"
#include "peers/pulse_server.h"
#include "phone/nserver.h"

namespace phone_test {

class LiveCallsFixture : public CallEventsFixture {
 protected:
  static constexpr std::chrono::seconds kCallTimeout{10};

  LiveCallsFixture();
  void SetUp() override;
  static void SetUpTestSuite();
  static void TearDownTestSuite();

  // baresip's options before the registrar is filled in: answers at once, g722 and gsm beside g711, SIP traced.
  virtual peers::BaresipOptions baresip_options() const;

  // "127.0.0.1:port" of kamailio.
  QString registrar() const;
  // An unregistered account of alice at that address with the codec first in its offers.
  static phone::ServerPtr account_at(const QString& address, int codec);
  // Dials the number on the Off or Ready line of the slot through the account, without waiting.
  void dial(int slot, const QString& number, const phone::ServerPtr& account);
  // Runs the main thread until the condition holds; false after the bound.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds bound = kCallTimeout);
  // What a peer's wait gives (baresip's events and traced requests), waited for while the main thread runs: a wait
  // that blocks it would keep our side from answering.
  std::optional<std::string> while_running(
      const std::function<std::optional<std::string>(std::chrono::milliseconds)>& wait);
  template <typename Peer>
  std::optional<std::string> event_at(Peer& peer, std::string_view type) {
    return while_running([&](std::chrono::milliseconds slice) { return peer.wait_for_event(type, slice); });
  }
  std::optional<std::string> request_at(peers::Baresip& peer, std::string_view method) {
    return while_running([&](std::chrono::milliseconds slice) { return peer.wait_for_request(method, slice); });
  }
  // Hangs up every line that has a call and waits for the records to go.
  void hang_up_all();
  // The call of the ringing line answered by selecting that line, once its ACK made it active; null, with the
  // failure recorded, when none rings or it does not become active.
  phone::NLine* answer_by_selecting();
  // An attended transfer of the line's call begun: the transfer button, then the consultation call to the number
  // through kamailio on the free line it chose, until answered; that line, or null with the failure recorded.
  phone::NLine* consult(phone::NLine& transferred, const QString& number);

  // Set before SetUp: alice is an active account, logged in at kamailio before SetUp returns.
  bool logged_in_ = false;
  std::unique_ptr<peers::Kamailio> kamailio_;
  std::unique_ptr<peers::Baresip> baresip_;
  int sip_port_ = 0;  // the stack's, once SetUp started it

 private:
  static peers::PulseServer* sound_;
};

}  // namespace phone_test
