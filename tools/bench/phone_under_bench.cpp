#include "phone_under_bench.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdlib>

#include "engine/calls/main_looper.h"
#include "peers/free_port.h"

namespace bench {
namespace {

constexpr int kTickMs = 100;

// The store is set up before the manager reads it.
phone::NPreferences& initialized(phone::NPreferences& store) {
  store.initialize();
  return store;
}

}  // namespace

PhoneUnderBench::PhoneUnderBench(phone::CallEventsWindow* window)
    : defaults_(folder_.filePath(QStringLiteral("settings.json"))),
      store_(defaults_, nullptr, main_thread_, folder_.filePath(QStringLiteral("app"))),
      sip_port_(peers::free_udp_port()),
      manager_(initialized(store_), defaults_, main_thread_,
               engine::PhoneServices{main_thread_, store_, trace_, app_help_},
               phone::NSIP::Seams{&later_lines_, &desktop_}),
      history_(defaults_, nullptr, nullptr),
      actions_(manager_, &history_, defaults_, {.names = &desktop_}),
      lines_(phone::LineServices{.manager = &actions_, .defaults = &defaults_, .main_thread = &main_thread_, .now = {}},
             &history_),
      events_(manager_, actions_, lines_, store_, defaults_, {window, &desktop_, &desktop_, &desktop_}) {
  later_lines_.made = &lines_;
  actions_.SetLines(&lines_);
  actions_.SetTransferMachine(&events_);
  manager_.SetCallEvents(&events_);
  defaults_.set(QStringLiteral("sipPort"), sip_port_);
  engine::set_listen_address("127.0.0.1");
  manager_.Start();
  if (sipua::sipua_lock() == 0) {
    sipua::sipua_set_option(sipua::SIPUA_OPT_IPV4_FOR_GATEWAY, "127.0.0.1");
    sipua::sipua_unlock();
  }
}

PhoneUnderBench::~PhoneUnderBench() {
  manager_.SetCallEvents(nullptr);
  // The event thread may wait for the main loop: let no work wait while the manager goes.
  main_thread_.begin_quit();
}

bool PhoneUnderBench::run_until(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  // The loop sleeps until an event comes, as the program's does; the tick wakes it to look at the bound and at
  // conditions other threads change.
  QTimer tick;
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
  calls = argc > 1 ? std::atoi(argv[1]) : default_calls;
  sound = peers::PulseServer::start({{"speaker", "Speaker"}});
  return sound != nullptr;
}

}  // namespace bench
