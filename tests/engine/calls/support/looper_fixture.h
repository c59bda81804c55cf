// A phone facade with its SIP event thread on 127.0.0.1, and a main thread, SIP manager, settings and trace log of
// the test's own: the SIP manager keeps what it is handed, in the order it came, beside every message the stack sends.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/calls/phone.h"
#include "support/main_thread_queue.h"

namespace calls_test {

// One step seen by the test: an event handed to the main thread, a credentials request or a message the stack sent.
struct looper_step {
  enum Kind { kHandedOver, kAuthInfo, kSent } kind;
  int sequence;
  int type = 0;  // of a handed-over event
  int cid = 0, did = 0, tid = 0, rid = 0, sid = 0;
  int status = 0;                 // of the event's response, or of a sent answer
  std::string method;             // of the event's request, or of a sent request
  std::string cseq_method;        // of the sent message
  std::string text;               // the whole sent message; the request of a handed-over event
  std::vector<std::string> info;  // of a credentials request
  bool on_main_thread = false;
};

class TestSettings : public engine::PhoneSettings {
 public:
  std::string text_setting(std::string_view key) const override;
  bool bool_setting(std::string_view key) const override;
  int int_setting(std::string_view key) const override;
  double float_setting(std::string_view key) const override;
  void UpdateAudio() override {}

  std::map<std::string, std::string, std::less<>> texts;
  std::map<std::string, double, std::less<>> numbers;  // booleans are non-zero numbers
};

class TestTrace : public engine::TraceLog {
 public:
  void AddString(const std::string& line) override { lines.push_back(line); }
  std::vector<std::string> lines;
};

class FixedSystemPath : public media::SystemPath {
 public:
  std::string GetMySystemPath() const override { return path; }
  std::string path;
};

// Keeps each hand-over; the test may act on it on the main thread (answer a call, refuse a MESSAGE). Credentials
// requests are answered with the password given, as the SIP manager answers them from its accounts.
class RecordingManager : public engine::SipManager {
 public:
  void SIPHandler(sipua::sipua_event event) override;
  void AddAuthInfo(const std::vector<std::string>& info) override;

  std::function<void(sipua::sipua_event&)> on_event;
  std::string password;
};

// The test's main thread, noting the delayed work asked for and cancelled.
class NotingMainThread : public media_test::MainThreadQueue {
 public:
  DelayedId post_after(std::chrono::milliseconds delay, std::function<void()> work) override {
    const DelayedId id = MainThreadQueue::post_after(delay, std::move(work));
    if (delay > std::chrono::milliseconds(0)) delays.push_back({delay, id});  // posts without delay come here too
    return id;
  }
  void cancel_delayed(DelayedId id) override {
    cancelled.push_back(id);
    MainThreadQueue::cancel_delayed(id);
  }
  std::vector<std::pair<std::chrono::milliseconds, DelayedId>> delays;
  std::vector<DelayedId> cancelled;
};

class LooperFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // initWithData, the stack on 127.0.0.1 at a free port, StartCommunication, and the sent messages recorded.
  void start_phone();
  int stack_port() const { return port_; }
  // Runs the main thread until the condition over the steps holds or the time is up.
  bool run_until(const std::function<bool(const std::vector<looper_step>&)>& condition,
                 std::chrono::milliseconds within = std::chrono::seconds(5));
  void run_for(std::chrono::milliseconds window);
  // Runs the work holding the stack's lock (from the main thread, as the request layer does).
  void locked(const std::function<void()>& work);

  static std::vector<looper_step> steps();
  static int count(const std::vector<looper_step>& steps, looper_step::Kind kind, int type_or_status);
  static const looper_step* first_handed(const std::vector<looper_step>& steps, int type);
  // The first message sent with the CSeq method and (for answers) status; null when none.
  static const looper_step* first_sent(const std::vector<looper_step>& steps, const std::string& cseq_method,
                                       int status = 0);

  NotingMainThread main_thread;
  TestSettings settings;
  TestTrace trace;
  FixedSystemPath system_path;
  RecordingManager manager;
  engine::PhoneServices services{main_thread, settings, trace, system_path};
  std::unique_ptr<engine::NPhone> phone;

 private:
  int port_ = 0;
};

// Records one step with the next sequence number.
void record_step(looper_step step);
std::thread::id main_thread_id();

}  // namespace calls_test
