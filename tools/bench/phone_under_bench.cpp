/*
 * Assembles a phone core around a temporary settings folder and drives its Qt loop until a
 * condition holds or time runs out. The SIP port and the loopback listen address are set before
 * the manager starts, so the stack comes up with them; the gateway option follows under the
 * stack's lock.
 */
#include "phone_under_bench.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdlib>

#include "engine/calls/main_looper.h"
#include "engine/media/settings/setting_keys.h"
#include "peers/free_port.h"

namespace bench {
namespace {

constexpr int kTickMs = 100;

}  // namespace

PhoneUnderBench::PhoneUnderBench(phone::CallEventsWindow* window)
    : defaults_(folder_.filePath(QStringLiteral("settings.json"))),
      sip_port_(peers::free_udp_port()),
      core_(phone::PhoneCore::Services{defaults_, main_thread_, nullptr, folder_.filePath(QStringLiteral("app")),
                                       trace_, app_help_},
            phone::PhoneCore::Window{.notices = &desktop_, .events = window, .announcer = &desktop_}) {
  core_.Connect(phone::PhoneCore::AddressBook{.names = &desktop_});
  defaults_.set(setting::kSipPort, sip_port_);
  engine::set_listen_address("127.0.0.1");
  core_.manager().Start();
  if (sipua::sipua_lock() == 0) {
    sipua::sipua_set_option(sipua::SIPUA_OPT_IPV4_FOR_GATEWAY, "127.0.0.1");
    sipua::sipua_unlock();
  }
}

bool PhoneUnderBench::run_until(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  // The loop sleeps until an event comes, as the program's does; the tick wakes it to look at the bound and at
  // conditions other threads change.
  QTimer tick;
  // The condition is tested before the bound, so one that already holds succeeds even with a zero
  // bound. A timeout may be noticed about one tick late.
  tick.start(kTickMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

bool ready_for_side_by_side(int argc, char** argv, int default_calls, int& calls,
                            std::unique_ptr<peers::PulseServer>& sound) {
  if (!load_peers_installed()) return false;
  // A non-numeric argument becomes 0 calls, not the default.
  calls = argc > 1 ? std::atoi(argv[1]) : default_calls;
  sound = peers::PulseServer::start({{"speaker", "Speaker"}});
  return sound != nullptr;
}

}  // namespace bench
