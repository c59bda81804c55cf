// NMainLooper: starts the SIP stack for the application and runs the SIP event thread, which waits for the stack's
// events, lets the stack act on them first, answers a group of requests itself, keeps the presence tables up to date
// and hands every event the application acts on to the SIP manager on the main thread, waiting until it returns.
//
// Threads: made and destroyed on the main thread, never with the stack's lock held. The event thread calls the
// delegate only through MainThread::run_and_wait, holding no lock. The stack's trace lines below level 5 go to the
// trace log through MainThread::post, from whichever thread traces.
// Ownership: the looper owns the stack (started in initWithDelegate, quit on destruction) and its thread; the delegate
// and the services are the caller's and must outlive it.
#pragma once

#include <osipparser2/osip_message.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/calls/phone_services.h"
#include "sipua/sipua.h"

namespace engine {

// The address the stack listens on: none (the default) listens on every interface. Set before initWithDelegate.
void set_listen_address(const char* address);

class NMainLooper {
  struct Token {
    explicit Token() = default;
  };

 public:
  // initWithDelegate: with a non-empty identity text in gPhoneConfig, starts the stack (InitSipuaLibrary), empties
  // the NAT mapping tables and starts the event thread; with an empty one it only makes the object.
  static std::unique_ptr<NMainLooper> initWithDelegate(SipManager& delegate, const PhoneServices& services);

  NMainLooper(Token, SipManager& delegate, const PhoneServices& services);
  // dealloc: stops the event thread, quits the stack and frees the STUN mappings. The main loop must have stopped
  // taking work first (run_and_wait refusing it), or be served by another thread, since the event thread may be
  // waiting for a hand-over.
  ~NMainLooper();
  NMainLooper(const NMainLooper&) = delete;
  NMainLooper& operator=(const NMainLooper&) = delete;

  // Set once the event thread has started; never cleared.
  bool ThreadWorking() const { return iThreadWorking.load(); }
  // True when the stack was started and listens.
  bool StackRunning() const { return stack_running_; }

  // YES when the first body of the message is present, not empty and holds "Messages-Waiting:" within its length.
  static bool IsVoicemailMessage(const osip_message_t* message);

  // The reaction to a 423: with a Min-Expires above the expiry the REGISTER asked for, stores it as the
  // registration's expiry and sends a new REGISTER with it: YES. NO otherwise (the 423 is then a failure). Takes the
  // stack's lock; the caller must not hold it.
  static bool AutoAdjustExpireTime(const sipua::sipua_event& event);

 private:
  void InitSipuaLibrary();
  void ReleaseSipuaLibrary();
  void InitLog();
  void CleanUpLog();
  void MainLoop();
  void wait_without_stack();

  SipManager& iDelegate;
  PhoneServices services_;
  std::atomic<bool> iThreadWorking = false;
  bool stack_started_ = false;               // sipua_init succeeded, so the stack must be quit
  std::atomic<bool> stack_running_ = false;  // and it listens; read by the event thread
  std::atomic<bool> stopping_ = false;
  std::mutex stop_mutex_;
  std::condition_variable stop_wake_;
  std::thread thread_;
};

}  // namespace engine
