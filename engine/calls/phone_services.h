// What the SIP event thread and the phone facade need of the phone application core and the application shell, as
// narrow interfaces that those subsystems implement (with Qt there, with plain loops in the tests).
//
// Ownership: the engine keeps references to the implementations, never ownership; they must outlive the phone facade.
// Threads: as marked on each operation.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/media/sound/sound_host.h"
#include "sipua/sipua.h"

namespace engine {

// The SIP manager (NSIP). Both operations run on the main thread while the SIP event thread waits for them.
class SipManager {
 public:
  virtual ~SipManager() = default;
  // SIPHandler: one event the application acts on, as a copy of the stack's record (its type possibly re-typed to 4,
  // 35, 43 or 54). The request, response and ACK it points to stay the event thread's and live until this returns;
  // for an out-of-dialog MESSAGE the handler may write 403 or 406 into the request's status code, which becomes the
  // answer.
  virtual void SIPHandler(sipua::sipua_event event) = 0;
  // AddAuthInfo: [user, host, realm] of a 401 or 407 answer; an array of any other length is to be ignored. Adds the
  // matching accounts' credentials to the stack (the implementation takes the stack's lock itself).
  virtual void AddAuthInfo(const std::vector<std::string>& info) = 0;
};

// The SIP trace log (NTrace).
class TraceLog {
 public:
  virtual ~TraceLog() = default;
  // AddString: appends one trace line. Main thread; the trace sink posts it there without waiting.
  virtual void AddString(const std::string& line) = 0;
};

// The settings store (NPreferences) as the engine reads it: the sound settings and device-list changes
// (UpdateAudio) of the sound classes, and the stored booleans, integers and floats. A missing key reads as
// NO, 0 or 0.0. Main thread, except UpdateAudio (see SoundPreferences).
class PhoneSettings : public media::SoundPreferences {
 public:
  virtual bool bool_setting(std::string_view key) const = 0;
  virtual int int_setting(std::string_view key) const = 0;
  virtual double float_setting(std::string_view key) const = 0;
};

// Everything the phone facade and its looper are given.
struct PhoneServices {
  media::MainThread& main_thread;
  PhoneSettings& settings;
  TraceLog& trace;
  const media::SystemPath& system_path;  // GetMySystemPath of NAppHelp
};

}  // namespace engine
