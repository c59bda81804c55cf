// NSIP(_calls): the SIP manager's call actions on lines (dial, answer, hold and resume, hang up, transfer, DTMF,
// mute, the codec shown), a companion of NSIP by concern, and the lines' view of the manager (LineManager).
//
// Threads: main thread only. Lock: none of the operations may be called with the stack's lock held (the request
// layer and the call engine take it themselves). Ownership: the manager, lines, history, settings and seams are the
// caller's and must outlive the actions; the lines are set once they exist (they are made with the actions as
// their manager).
#pragma once

#include <QObject>

#include "phone/line_seams.h"
#include "phone/nserver.h"
#include "sipua/sipua.h"

namespace platform {
class UserDefaults;
}

namespace phone {

class NCalls;
class NLine;
class NLines;
class NSIP;

// The main window as the call actions use it.
class CallActionsWindow {
 public:
  virtual ~CallActionsWindow() = default;
  // The remote video view's connecting animation (GetVideoRemote, startConnectingAnimation).
  virtual void StartRemoteVideoAnimation() = 0;
  // The connection-type code of a resumed call (202 to 205).
  virtual void ChangeConnectionTypeAction2(int code, NLine& line) = 0;
  // Ends editing of the dial field.
  virtual void EndEditing() = 0;
};

// The address book's names for numbers (NameForNumber:abid:) and the CRM's (NameOfDayLiteUserForNumber:).
class NumberNames {
 public:
  virtual ~NumberNames() = default;
  // The contact's name for the number, null when none; its address-book id into `abid`. While the CRM fallback is
  // on, a number the address book lacks is asked of the CRM.
  virtual QString NameForNumber(const QString& number, QString& abid) = 0;
  // The CRM's name for the number, null when none; a found name is remembered as a CRM name.
  virtual QString NameOfDayLiteUserForNumber(const QString& number) = 0;
  // Switches the CRM fallback of NameForNumber (SetDayLite:).
  virtual void SetDayLite(bool on) = 0;
};

// The transfer machine (CallTransferManagement:line:); answers NO while it is not built.
class TransferMachine {
 public:
  virtual ~TransferMachine() = default;
  virtual bool CallTransferManagement(const sipua::sipua_event* event, NLine& line) = 0;
  // The call placed on the line for an accepted REFER ends before it was answered: the transferor's final NOTIFY with
  // the status line as its sipfrag, unless that NOTIFY went already. Nothing for a line without such a call.
  virtual void ReferCallEnded(NLine& line, const QString& status_line) = 0;
};

class NSIPCallActions : public QObject, public LineManager {
  Q_OBJECT

 public:
  struct Seams {
    CallActionsWindow* window = nullptr;
    NumberNames* names = nullptr;
    TransferMachine* transfer = nullptr;
  };
  // The delay of AutoACK: after AcceptCall, with advAutoACK on.
  static constexpr int kAutoAckDelayMs = 1000;
  static constexpr int kTransferHelpSeconds = 15;

  NSIPCallActions(NSIP& manager, NCalls* calls, const platform::UserDefaults& defaults, Seams seams,
                  QObject* parent = nullptr);
  void SetLines(NLines* lines) { lines_ = lines; }
  // The transfer machine, made after the actions (it acts through them).
  void SetTransferMachine(TransferMachine* machine) { seams_.transfer = machine; }

  // Places the call of a dialling line through its account; a failure leaves it Off.
  void DialAtLine(NLine& line);
  // Places a call straight to the peer of the pseudo-account; NO on failure (the caller handles the line).
  bool CallAnyServer(NLine& line, const ServerPtr& peer);
  // The 200 with our answer; the line goes Connected when it went out, else Off.
  void AnswerCall(NLine& line);
  // Starts the media as if the caller's ACK had arrived.
  void AutoACK(NLine& line);
  // Prepares an attended transfer of the line's call: YES once a free record is reserved for the consultation call
  // (or the call already in a transfer went to the transfer machine and it took it).
  bool TransferCall(NLine& line);
  // The REFER of the second line's call to the first line's number; NO always (the transfer goes on by events).
  bool BlindConnection(NLine& target, NLine& transferred);
  void SendDTMF(char16_t character, NLine& line);
  // Whether the mute state changed; the mute observers learn the new one.
  bool Mute(bool mute);
  void SetCodecForLine(NLine& line);

  // LineManager. HangUpLine: ends the transfer modes of every call when the line's call has one, and tells the
  // transferor of a call placed for its REFER that it was given up (487); YES when the call was ended (CANCEL, 486 or
  // BYE went to the stack) and for a line without a call.
  ServerList LoggedServers() const override;
  void RemoveLocalServers() override;
  void RegisterForLoggingChangeNotification(QObject* target) override;
  bool HangUpLine(NLine& line) override;
  void LineButtonPressedForLine(NLine& line) override;
  void AcceptCall(NLine& line) override;

 private:
  void set_state(int state, const ServerPtr& server, NLine& line);
  void resume(NLine& line);
  void restart_sound();

  NSIP& manager_;
  NCalls* calls_;
  const platform::UserDefaults& defaults_;
  Seams seams_;
  NLines* lines_ = nullptr;
  NLine* answering_ = nullptr;  // the line whose answer went out, while it goes Connected
};

}  // namespace phone
