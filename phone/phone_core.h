// PhoneCore: the phone core put together once, for the program, the benchmarks and the tests: the settings store,
// the SIP manager, the call history, the call actions, the call lines and the call events, made in that order, wired
// to each other and taken down in one order.
//
// It is made in two steps, so that the address book, which needs the settings store and the manager, can be made
// between them: the constructor makes the store and the manager; Connect, once and before the manager starts, makes
// the rest with every seam the address book fills.
//
// Main thread only; no operation may be called with the stack's lock held. The core owns the objects it makes; the
// services, the window's seams and the address book's are the caller's and must outlive it. The references it hands
// out stay valid while it lives; those of the call side only once Connect was called.
#pragma once

#include <QString>
#include <memory>

#include "phone/history_seams.h"
#include "phone/line_seams.h"
#include "phone/nsip_call_actions.h"
#include "phone/nsip_call_events.h"
#include "phone/nsip_seams.h"
#include "phone/presence_seams.h"

namespace engine {
struct PhoneServices;
}

namespace platform {
class NAppHelp;
class QtMainThread;
class SecretStore;
class UserDefaults;
}  // namespace platform

namespace phone {

class NCalls;
class NLines;
class NPreferences;
class NSIP;
class NTraceLog;

class PhoneCore {
 public:
  // What the core runs on.
  struct Services {
    platform::UserDefaults& defaults;
    platform::QtMainThread& main_thread;
    // The account passwords; null keeps them in the settings file's stand-in.
    std::shared_ptr<const platform::SecretStore> secrets;
    // The application folder, where the settings store looks for ring tones.
    QString application_folder;
    NTraceLog& trace;
    platform::NAppHelp& app_help;
  };
  // The main window and the desktop as the core reaches them; any may be null.
  struct Window {
    MainWindowNotices* notices = nullptr;
    LinesWindow* lines = nullptr;
    HistoryWindow* history = nullptr;
    CallActionsWindow* actions = nullptr;
    CallEventsWindow* events = nullptr;
    CallAnnouncer* announcer = nullptr;
  };
  // Every seam the address book fills. Null is the stand-in until there is one: each step that needs it is skipped.
  struct AddressBook {
    ContactBook* contacts = nullptr;
    PresenceBook* presence = nullptr;
    MessageStore* messages = nullptr;
    FileTransfer* files = nullptr;
    WatcherQuestions* watcher_questions = nullptr;
    HistoryAddressBook* history = nullptr;
    // The callers' and the dialled numbers' names, for the call actions and the call events.
    NumberNames* names = nullptr;
    DayliteNames* daylite = nullptr;
  };

  // The settings store (read from the defaults) and the manager (not started).
  PhoneCore(Services services, Window window);
  // Unhooks the manager's dispatch and the watcher questions, lets no event-thread work wait for the main loop, and
  // then lets the parts go in the reverse order of their making.
  ~PhoneCore();
  PhoneCore(const PhoneCore&) = delete;
  PhoneCore& operator=(const PhoneCore&) = delete;

  // The second step, once, before the manager starts: the history, the call actions, the lines and the call events,
  // with the address book's seams; the manager then reaches the lines, the call events and the address book.
  void Connect(const AddressBook& book);

  NPreferences& preferences() { return *preferences_; }
  NSIP& manager() { return *manager_; }
  NCalls& calls() { return *calls_; }
  NSIPCallActions& actions() { return *actions_; }
  NLines& lines() { return *lines_; }
  NSIPCallEvents& events() { return *events_; }

 private:
  Services services_;
  Window window_;
  std::unique_ptr<NPreferences> preferences_;
  std::unique_ptr<NSIP> manager_;
  std::unique_ptr<NCalls> calls_;
  std::unique_ptr<NSIPCallActions> actions_;
  std::unique_ptr<NLines> lines_;
  std::unique_ptr<NSIPCallEvents> events_;
};

}  // namespace phone
