// The call side of the SIP manager as the program puts it together (the phone core: the manager, its line actions,
// the call lines and the call events), over a stack running on loopback whose events a test hands to the manager as
// the event thread would. The address book and the CRM name whom a test says; the
// announcements are recorded.
#pragma once

#include <osipparser2/osip_message.h>

#include <QMap>
#include <QPointer>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "line_fakes.h"
#include "nsip_fixture.h"
#include "phone/ncalls.h"
#include "phone/nlines.h"
#include "phone/nsip_call_actions.h"
#include "phone/nsip_call_events.h"
#include "phone/phone_core.h"
#include "running_stack.h"

namespace phone_test {

// The address book and the CRM with the names a test gives them (none by default). The book answers only while
// the CRM fallback is off, as it must be once the CRM was asked. With `real` set, it asks that one instead.
class StandInNames : public phone::NumberNames {
 public:
  QString NameForNumber(const QString& number, QString& abid) override {
    if (real != nullptr) return real->NameForNumber(number, abid);
    if (crm_fallback || !book.contains(number)) return {};
    abid = QStringLiteral("ab-") + number;
    return book.value(number);
  }
  QString NameOfDayLiteUserForNumber(const QString& number) override {
    return real != nullptr ? real->NameOfDayLiteUserForNumber(number) : crm.value(number);
  }
  void SetDayLite(bool on) override {
    crm_fallback = on;
    if (real != nullptr) real->SetDayLite(on);
  }
  phone::NumberNames* real = nullptr;
  QMap<QString, QString> book;
  QMap<QString, QString> crm;
  bool crm_fallback = true;
};

// Records the announcements and hands them on to the desktop's when a test sets one.
class RecordedAnnouncer : public phone::CallAnnouncer {
 public:
  void SendNotificationToFC(const QString& number) override {
    announced.append(number);
    if (desktop != nullptr) desktop->SendNotificationToFC(number);
  }
  void PauseiTunes() override {
    ++pauses;
    if (desktop != nullptr) desktop->PauseiTunes();
  }
  QStringList announced;
  int pauses = 0;
  phone::CallAnnouncer* desktop = nullptr;
};

// Records the requests and hands them on to the window a test sets.
class RecordedCallWindow : public phone::CallEventsWindow {
 public:
  void CallDialDirect(const QString& refer_to, const phone::ServerPtr& server, const QString& referred_by,
                      int call_id) override {
    requests.append({refer_to, referred_by, call_id});
    if (window != nullptr) window->CallDialDirect(refer_to, server, referred_by, call_id);
  }
  void CallTransfer() override {
    ++transfers;
    if (window != nullptr) window->CallTransfer();
  }
  struct Request {
    QString refer_to;
    QString referred_by;
    int call_id;
  };
  QList<Request> requests;
  int transfers = 0;
  phone::CallEventsWindow* window = nullptr;
};

struct MessageDeleter {
  void operator()(osip_message_t* message) const { osip_message_free(message); }
};
using Message = std::unique_ptr<osip_message_t, MessageDeleter>;

// The SIP message of the text (the test fails when it does not parse).
Message parsed_message(const std::string& text);
// A request of the method inside the dialog a1 with the tags f1 (ours) and t1 (bob's at 127.0.0.1:5082).
Message request_in_dialog(const char* method);
// The answer of that status to our INVITE in that dialog.
Message answer_in_dialog(int status, const char* reason);

class CallEventsFixture : public NsipFixture {
 protected:
  // Who runs the stack: the fixture, handing its events over in dispatch_for, or the manager once a test starts it
  // (its event thread, the sound device and the tones of the application folder, as in the program).
  enum class Stack { kFixture, kManager };
  explicit CallEventsFixture(Stack stack = Stack::kFixture, const QString& app_folder = {});
  ~CallEventsFixture() override;

  // Hands the stack's events to the manager for that long, running the main thread's timers in between; with a
  // manager's stack, only runs the main thread.
  void dispatch_for(std::chrono::milliseconds span);
  phone::NLine& line(int slot) { return *call_lines_->line(slot); }
  // A call record (cid 100 + slot, did 900 + slot, no such dialog) active in the transfer mode, on the call line of
  // the slot, which is brought to the state (Connected, Holded or Calling).
  call& call_on_line(int slot, int mode, int state);
  // Brings the Off line of the slot to the state (Calling, Ringing, Connected or Holded).
  void bring_to(int slot, int state);
  // An event of the record made by call_on_line for that slot.
  static sipua::sipua_event event_of(int type, int slot, osip_message_t* request, osip_message_t* response = nullptr);
  // The first ringing call line, or null.
  phone::NLine* ringing_line() const;
  // The number of answers of that status the stack sent so far.
  static int answers_sent(int status);
  // The UDP port of the running stack: the manager's binds a free one when the "sipPort" setting is 0.
  static int stack_port();

  // As the preferences window's OK: the account list written and the core's settings store rebuilt.
  void store_accounts(const QVariantList& accounts);

  std::optional<RunningStack> stack_;
  StandInNames names_;
  RecordedAnnouncer announcer_;
  RecordedCallWindow call_window_;
  FakeLinesWindow lines_window_;
  FakeHistoryWindow history_window_;
  std::unique_ptr<phone::PhoneCore> core_;
  // The core's parts; the manager under the name the manager's fixture gives it (whose own stays empty).
  QPointer<phone::NSIP> manager_;
  phone::NCalls* history_ = nullptr;
  phone::NSIPCallActions* actions_ = nullptr;
  phone::NLines* call_lines_ = nullptr;
  phone::NSIPCallEvents* events_ = nullptr;
};

}  // namespace phone_test
