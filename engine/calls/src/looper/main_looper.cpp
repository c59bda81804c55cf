// NMainLooper: the stack's start for the application and the SIP event thread's loop.
#include "engine/calls/main_looper.h"

#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <limits>
#include <string>

#include "engine/calls/phone_config.h"
#include "engine/media/settings/setting_keys.h"
#include "looper/event_thread.h"
#include "looper/message_fields.h"
#include "looper/stack_lock.h"
#include "looper/system_log.h"
#include "looper/trace_sink.h"

namespace engine {
namespace {

constexpr const char* kBundleName = "Tavrinolex";
constexpr const char* kBundleVersion = TVX_BUNDLE_VERSION;
// A refresh that is due but was not sent (its send failed) is tried again after this, not spun on.
constexpr int kDueRefreshRetryMs = 1000;
constexpr int kKeepAlivePeriodMs = 20000;

std::string gListenAddress;

void set_number_option(int option, int value) { sipua::sipua_set_option(option, &value); }

// The longest wait for an event that still runs each automatic refresh on time: -1 for none to run.
int refresh_wait_ms() {
  long long wait = -1;
  with_stack_lock([&wait] { wait = sipua::sipua_automatic_refresh_wait_ms(); });
  if (wait == 0) return kDueRefreshRetryMs;
  return static_cast<int>(std::min<long long>(wait, std::numeric_limits<int>::max()));
}

sipua::sipua_event* wait_for_event() {
  const int wait_ms = refresh_wait_ms();
  return wait_ms < 0 ? sipua::sipua_event_wait(-1, 0) : sipua::sipua_event_wait(0, wait_ms);
}

}  // namespace

void set_listen_address(const char* address) { gListenAddress = address != nullptr ? address : ""; }

std::unique_ptr<NMainLooper> NMainLooper::initWithDelegate(SipManager& delegate, const PhoneServices& services) {
  auto looper = std::make_unique<NMainLooper>(Token{}, delegate, services);
  if (gPhoneConfig.identity[0] == '\0') return looper;
  looper->InitSipuaLibrary();
  // The stack's worker may already read the NAT tables, which change only under its lock.
  const auto reset_nat_tables = [] {
    sipua::STUN_Init();
    sipua::PORT_Init();
  };
  if (!with_stack_lock(reset_nat_tables)) reset_nat_tables();
  system_log("Welcome to %s (%s).", kBundleName, kBundleVersion);
  looper->thread_ = std::thread([raw = looper.get()] { raw->MainLoop(); });
  return looper;
}

NMainLooper::NMainLooper(Token, SipManager& delegate, const PhoneServices& services)
    : iDelegate(delegate), services_(services) {}

NMainLooper::~NMainLooper() {
  {
    std::lock_guard lock(stop_mutex_);
    stopping_ = true;
  }
  stop_wake_.notify_all();
  // Quitting wakes the thread out of its event wait; it sees the stop before it waits again.
  ReleaseSipuaLibrary();
  if (thread_.joinable()) thread_.join();
  sipua::STUN_Release_Mapped_Addresses();
}

void NMainLooper::InitSipuaLibrary() {
  InitLog();
  if (sipua::sipua_init() != 0) return;
  stack_started_ = true;
  const PhoneSettings& settings = services_.settings;
  set_number_option(sipua::SIPUA_OPT_DONT_SEND_101, settings.bool_setting(setting::kSend101) ? 0 : 1);
  set_number_option(sipua::SIPUA_OPT_USE_RPORT, settings.bool_setting(setting::kUseRport) ? 1 : 0);
  set_number_option(sipua::SIPUA_OPT_KEEP_ALIVE, settings.bool_setting(setting::kKeepAlive3) ? kKeepAlivePeriodMs : 0);
  sipua::sipua_set_user_agent((std::string(kBundleName) + " " + kBundleVersion).c_str());

  const int protocol = gPhoneConfig.transport > PHONE_TRANSPORT_UDP ? IPPROTO_TCP : IPPROTO_UDP;
  const int secure = gPhoneConfig.transport == PHONE_TRANSPORT_TLS ? 1 : 0;
  const char* address = gListenAddress.empty() ? nullptr : gListenAddress.c_str();
  const int port = settings.int_setting(setting::kSipPort);
  if (sipua::sipua_listen_addr(protocol, address, port, AF_INET, secure) == 0 ||
      sipua::sipua_listen_addr(protocol, address, 0, AF_INET, secure) == 0) {
    stack_running_ = true;
    return;
  }
  ReleaseSipuaLibrary();
}

void NMainLooper::ReleaseSipuaLibrary() {
  if (stack_started_) sipua::sipua_quit();
  stack_started_ = false;
  stack_running_ = false;
  CleanUpLog();
}

void NMainLooper::InitLog() { install_trace_sink(services_.main_thread, services_.trace); }

// The stack has quit, so nothing traces through the sink any more.
void NMainLooper::CleanUpLog() { remove_trace_sink(); }

void NMainLooper::MainLoop() {
  // Named so that per-thread figures (top -H, the idle benchmarks) tell it apart.
  pthread_setname_np(pthread_self(), "tvx-sip-events");
  iThreadWorking = true;
  const HandOver to(iDelegate, services_.main_thread);
  while (!stopping_) {
    if (!stack_running_) {
      wait_without_stack();
      continue;
    }
    event_ptr event(wait_for_event());
    if (stopping_) break;
    run_event_pass(to, std::move(event));
  }
}

// A stack that never started delivers no events; the thread idles until it is stopped.
void NMainLooper::wait_without_stack() {
  std::unique_lock lock(stop_mutex_);
  stop_wake_.wait(lock, [this] { return stopping_.load(); });
}

bool NMainLooper::IsVoicemailMessage(const osip_message_t* message) {
  const auto body = first_body(message);
  return body && body->find("Messages-Waiting:") != std::string_view::npos;
}

}  // namespace engine
