// NSIP(_handler) for calls: what the main thread does with the call events of the dispatch (incoming INVITEs and
// re-INVITEs, the answers to our INVITEs, requests inside a call and the end of a call), the transfer machine of
// both sides of a transfer, and the announcements of an incoming call to other programs. A companion of NSIP by
// concern, as NSIPCallActions is.
//
// Threads: main thread only, within SIPHandler while the event thread waits. Lock: no operation may be called with
// the stack's lock held; the stack calls made here take it themselves and the call engine's handlers take it too.
// Ownership: the manager, actions, lines, settings and seams are the caller's and must outlive the events; the event
// stays the caller's.
#pragma once

#include <QObject>
#include <QString>

#include "engine/media/call_record.h"
#include "phone/nserver.h"
#include "phone/nsip_call_actions.h"
#include "phone/nsip_seams.h"
#include "sipua/sipua.h"

namespace platform {
class UserDefaults;
}

namespace phone {

class NLine;
class NLines;
class NPreferences;
class NSIP;

// The main window as the call events reach it.
class CallEventsWindow {
 public:
  virtual ~CallEventsWindow() = default;
  // A transfer request (CallDialDirect:): the target, the account, the Referred-By text and the referring call's id.
  virtual void CallDialDirect(const QString& refer_to, const ServerPtr& server, const QString& referred_by,
                              int call_id) = 0;
  // Dials the consultation call of a forwarded call (CallTransfer).
  virtual void CallTransfer() = 0;
};

// Other programs an incoming call is announced to.
class CallAnnouncer {
 public:
  virtual ~CallAnnouncer() = default;
  // The CRM's incoming-call announcement for the caller's number (SendNotificationToFC:).
  virtual void SendNotificationToFC(const QString& number) = 0;
  // Pauses the media players that are playing (PauseiTunes).
  virtual void PauseiTunes() = 0;
};

class NSIPCallEvents : public QObject, public CallEvents, public TransferMachine {
  Q_OBJECT

 public:
  struct Seams {
    CallEventsWindow* window = nullptr;
    CallAnnouncer* announcer = nullptr;
    MainWindowNotices* notices = nullptr;
    NumberNames* names = nullptr;
  };
  static constexpr int kPauseDelayMs = 300;
  static constexpr int kDoNotDisturbHangUpMs = 500;
  static constexpr int kReferDelayMs = 10;
  static constexpr int kForwardDelayMs = 500;
  static constexpr int kFailureShownSeconds = 5;
  static constexpr float kToneVolume = 25.0F;

  NSIPCallEvents(NSIP& manager, NSIPCallActions& actions, NLines& lines, NPreferences& preferences,
                 const platform::UserDefaults& defaults, Seams seams, QObject* parent = nullptr);

  // CallEvents: the call rows of the dispatch (types 5 to 15, 18, 25 and 26); other types do nothing.
  void call_event(const sipua::sipua_event& event, const ServerPtr& server) override;
  // TransferMachine (CallTransferManagement:line:): YES when the line's call took part in a transfer step.
  bool CallTransferManagement(const sipua::sipua_event* event, NLine& line) override;
  // TransferMachine: the final NOTIFY of a call placed for a REFER that ends unanswered (hung up: 487; released by the
  // stack without a final answer: 408).
  void ReferCallEnded(NLine& line, const QString& status_line) override;

  // The final NOTIFY of a transfer we accepted, in the referring call's dialog: subscription terminated, the status
  // line as its sipfrag body (every accepted REFER ends with one). NO without that call's record or dialog.
  bool SendReferResult(int referred_call_id, const QString& status_line);

  void CallInvite(const sipua::sipua_event& event);
  void DisplayCaller(const QString& number, const QString& display_name, NLine& line, const ServerPtr& server);
  bool ThePersonIsBlocked(const QString& user, const sipua::sipua_event& event);
  void Reinvite(const sipua::sipua_event& event, const char* audio_order, const char* video_order, NLine* line);
  void CallFailure(NLine* line, const QString& reason);
  // The index of the first live account whose registrar contains the host; -1 for none.
  qsizetype IndexOfRegistrar(const QString& host) const;

 private:
  struct Orders {
    std::string audio;
    std::string video;
  };
  Orders orders_for(const ServerPtr& server) const;
  NLine* line_for(int cid) const;
  void incoming_invite(const sipua::sipua_event& event, const ServerPtr& server, const Orders& orders);
  // Ends a call no line can take (486) and frees its record.
  void refuse_unshown(const sipua::sipua_event& event);
  ServerPtr account_for_invite(const osip_message_t* invite) const;
  // The caller's name: the CRM's first, else the address book's (with its id); whether the CRM gave it.
  QString caller_name(const QString& number, QString& abid, bool& from_crm);
  void ring_for_incoming();
  void hang_up_later(NLine& line);
  void pause_players_later();
  void ringing(const sipua::sipua_event& event, NLine* line, const Orders& orders);
  void answered(const sipua::sipua_event& event, NLine* line, const ServerPtr& server, const Orders& orders);
  void failed(const sipua::sipua_event& event, NLine* line);
  void acknowledged(const sipua::sipua_event& event, NLine* line, const ServerPtr& server, const Orders& orders);
  void closed(const sipua::sipua_event& event, NLine* line, const ServerPtr& server);
  void stop_rendering_when_idle();
  void request_in_call(const sipua::sipua_event& event, NLine* line, const ServerPtr& server);
  void refer_received(const sipua::sipua_event& event, const ServerPtr& server);
  void refer_result_of_new_call(NLine& line, const QString& status_line);
  bool send_final_notify(int did, const char* notify_call_id, const QString& status_line);
  void forward_call(NLine& line);
  bool transfer_notified(NLine& line, call& record, int mode);
  bool transfer_step(const sipua::sipua_event& event, int mode);
  void set_state(int state, const ServerPtr& server, NLine& line);
  void play_tone(const char* file, float repeat, bool full_path, const QString& device_key, float volume);
  void stop_tone();

  NSIP& manager_;
  NSIPCallActions& actions_;
  NLines& lines_;
  NPreferences& preferences_;
  const platform::UserDefaults& defaults_;
  Seams seams_;
};

}  // namespace phone
