// The phone core as the program puts it together for calls (manager, call actions, lines, call events), without a
// window: nobody is named, announced or notified. Its stack listens on a free UDP port of 127.0.0.1 and announces
// that address. Main thread only; the caller runs the Qt loop (a QCoreApplication must exist) and owns the object.
#pragma once

#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "bench_cli.h"
#include "peers/pulse_server.h"
#include "phone/nlines.h"
#include "phone/nsip.h"
#include "phone/nsip_call_actions.h"
#include "phone/nsip_call_events.h"
#include "phone/ntrace.h"
#include "phone/phone_core.h"
#include "platform/app_help.h"
#include "platform/main_thread.h"
#include "platform/user_defaults.h"

namespace bench {

// The desktop's parts of an incoming call, which do nothing here.
class QuietDesktop : public phone::MainWindowNotices, public phone::CallAnnouncer, public phone::NumberNames {
 public:
  void SendEventToGrowl(const QString&, const QString&, const QString&) override {}
  void SendNotificationToFC(const QString&) override {}
  void PauseiTunes() override {}
  QString NameForNumber(const QString&, QString&) override { return {}; }
  QString NameOfDayLiteUserForNumber(const QString&) override { return {}; }
  void SetDayLite(bool) override {}
};

class PhoneUnderBench {
 public:
  // Started, with its SIP port free; the window seam may be null.
  explicit PhoneUnderBench(phone::CallEventsWindow* window = nullptr);
  PhoneUnderBench(const PhoneUnderBench&) = delete;
  PhoneUnderBench& operator=(const PhoneUnderBench&) = delete;

  int sip_port() const { return sip_port_; }
  phone::NLines& lines() { return core_.lines(); }
  phone::NSIPCallActions& actions() { return core_.actions(); }
  platform::UserDefaults& defaults() { return defaults_; }
  // Runs the Qt loop until the condition holds, sleeping between events; false after the bound.
  static bool run_until(const std::function<bool()>& done, std::chrono::milliseconds bound);

 private:
  QTemporaryDir folder_;
  platform::QtMainThread main_thread_;
  platform::UserDefaults defaults_;
  phone::NTraceLog trace_;
  platform::NAppHelp app_help_{QStringLiteral("/nonexistent")};
  QuietDesktop desktop_;
  int sip_port_;
  phone::PhoneCore core_;
};

// The figures of the phone core and of baresip, each side given the same number of calls.
template <typename Measured>
struct SideBySide {
  int calls = 0;
  Measured ours;
  Measured theirs;
};

// The calls from the first argument, else `default_calls`; a private sound server for the phone core's media
// (baresip needs no device); false, with the reason on stderr, without SIPp, baresip or the sound server.
bool ready_for_side_by_side(int argc, char** argv, int default_calls, int& calls,
                            std::unique_ptr<peers::PulseServer>& sound);

// Measures the phone core, then baresip, between two readings of the load average; nullopt when not ready.
template <typename Measured, typename Phone, typename Baresip>
std::optional<SideBySide<Measured>> measure_side_by_side(int argc, char** argv, int default_calls, Phone phone,
                                                         Baresip baresip) {
  int calls = 0;
  std::unique_ptr<peers::PulseServer> sound;
  if (!ready_for_side_by_side(argc, argv, default_calls, calls, sound)) return std::nullopt;
  print_load_average("before");
  SideBySide<Measured> run{.calls = calls, .ours = phone(calls), .theirs = baresip(calls)};
  print_load_average("after");
  return run;
}

}  // namespace bench
