// NLine: one call line, slot 0 (the status line, NLine0) to 5, with its nine-state machine, its display keys, the
// call timer, the calls that wait on it and a copy of the last SIP event of its call.
//
// The window reads the line's keys by name (valueForKey, the keyChanged signal); the getters of NLine(_overload)
// show a waiting call's texts on a pending line. Main thread only; nothing here takes the stack's lock. A line is
// made and owned by the lines controller (NLines); it keeps references to the services, its account (shared) and
// its history row (shared with the history), and owns the clones of its event copy.
#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QVariantMap>
#include <array>
#include <functional>
#include <memory>

#include "phone/line_keys.h"
#include "phone/line_seams.h"
#include "phone/ncrow.h"
#include "phone/nserver.h"
#include "phone/nsip_seams.h"
#include "sipua/sipua.h"

namespace platform {
class QtMainThread;
class UserDefaults;
}  // namespace platform

namespace phone {

class NLines;

enum LineState {
  LnStateOff = 0,
  LnStateReady = 1,
  LnStateDialing = 2,
  LnStateRinging = 3,
  LnStateCalling = 4,
  LnStateConnected = 5,
  LnStateHolded = 6,
  LnStatePending = 7,
  LnStateHolded2 = 8,
};

// The colours of the line's texts (values of dialColor, statusColor, codecColor).
enum class LineColour { White, Grey, Amber, Green, Red };
// Red, green, blue and alpha of a colour, 0 to 1.
std::array<double, 4> ColourComponents(LineColour colour);

// What the lines reach; any pointer may be null (the step is then skipped). Owned by the lines controller.
struct LineServices {
  LineManager* manager = nullptr;
  LinesWindow* window = nullptr;
  DayliteNames* daylite = nullptr;
  const platform::UserDefaults* defaults = nullptr;
  // Cancels the line's delayed work (the deselection a failed call schedules).
  platform::QtMainThread* main_thread = nullptr;
  // The clock of the call timer; the system clock when empty.
  std::function<QDateTime()> now;
};

class NLine : public QObject, public CallLine {
  Q_OBJECT

 public:
  // The keys the window reads, in declaration order.
  static const QList<QString>& Keys();
  // The keys whose texts come from peers (the caller's display name, a reason phrase): shown as plain text only.
  static const QList<QString>& PeerTextKeys();
  // The up and down arrow key codes of ChangeServer:showSrv:.
  static constexpr int kKeyUp = 0xF700;
  static constexpr int kKeyDown = 0xF701;

  // initWithId: the line starts Off (that first change is not checked against the table).
  NLine(int slot, const LineServices& services, QObject* parent = nullptr);
  ~NLine() override;

  static bool StateIsBusy(int state) { return state > LnStateDialing && state <= LnStateHolded2; }
  static QString StateName(int state);
  // Whether the table lets a line of slots 1 to 5 go from one state to the other.
  static bool TransitionAllowed(int from, int to);

  int Id() const { return iId; }
  int State() const { return iState; }
  const ServerPtr& Server() const { return iServer; }
  const QDateTime& CallStartTime() const { return iCallStartTime; }
  LineButton* Button() const { return iButton; }
  void SetButton(LineButton* button) { iButton = button; }
  const RowPtr& LastTempCall() const { return iLastTempCall; }
  void SetTempLastCall(RowPtr row) { iLastTempCall = std::move(row); }
  int TimeToClear() const { return iClearTimerTime; }
  void DecreaseTimeToClear() { --iClearTimerTime; }
  const QList<NLine*>& PendingLines() const { return iPendingLines; }

  // Key access by name; the overloaded keys answer for the waiting call on a pending line.
  QVariant valueForKey(const QString& key) const;
  QString text(const QString& key) const { return valueForKey(key).toString(); }
  // Stores the value of a key and emits keyChanged when it differs.
  void setValue(const QVariant& value, const QString& key);

  // The state change of the table (SetState:server:); virtual for the status line.
  virtual bool SetState(int state, const ServerPtr& server);
  // SetState:ringingLine:: a pending state queues the ringing line first (newest first).
  bool SetState(int state, NLine* ringing_line);
  // The waiting call that has waited longest, or null.
  NLine* RingingLine() const;
  void PendingLineChangedState(NLine* line);
  // Leaves the pending state for the remembered one, dropping the waiting calls (they ring again elsewhere).
  bool LeavePendingState();

  void ChangeServer(int key, bool show);
  bool SetServerIfLogged(const QString& account, bool show);
  bool AddToDial(QChar character);
  void RemoveOneFromDial();
  void DialTextDidChange(bool empty);
  // Deselects a call line whose button is pressed, by the controller's toggle of that button.
  void PutLineToOffState(NLines& lines);
  void CorrectTheNumber();
  bool Select();
  bool Unselect();
  void SetIdleStatus();
  // One tick of the call timer: the duration text, or the timer stops when no call runs.
  void ShowTime();
  bool IsWaitingForUser() const { return iState == LnStateReady || iState == LnStateDialing; }
  bool canDial() const;
  void SetConnectionType(int type);
  int GetConnectionType() const { return valueForKey(line_key::kConnectionType).toInt(); }
  bool IsCallTimerRunning() const { return iTimer.isActive(); }

  // The event copy: its request, response and ACK are clones owned by the line, freed by FreeTempEvent.
  void SetTempLastEvent(const sipua::sipua_event& event);
  void FreeTempEvent();
  const sipua::sipua_event& LastTempEvent() const { return iLastTempEvent; }

  QString pCallForward() const { return iCallForward; }
  void setPCallForward(const QString& number) { iCallForward = number; }
  QString pCallForwardUser() const { return iCallForwardUser; }
  void setPCallForwardUser(const QString& number) { iCallForwardUser = number; }

  bool isEqualTo(const NLine& other) const { return iId == other.iId; }
  QString description() const;

  // CallLine, for the SIP manager. setMsg is ignored while the line is Off.
  int callId() const override { return valueForKey(line_key::kCallId).toInt(); }
  QString msg() const override { return text(QStringLiteral("msg")); }
  void setMsg(const QString& text) override;
  void SetTimeToClear(int seconds) override;
  bool IsBusy() const override { return StateIsBusy(iState); }

 signals:
  void keyChanged(const QString& key);
  void stateChanged(int state);
  // SetTimeToClear began a countdown; the lines tick it.
  void clearCountdownStarted();

 protected:
  void set_status(const QString& text, LineColour colour);
  const LineServices& services() const { return services_; }
  ServerList logged_servers() const;

 private:
  void apply_state(int state, const ServerPtr& server);
  void enter_off();
  void enter_calling(const ServerPtr& server);
  void enter_connected();
  void set_button_image(int picture);
  void store_state(int state);
  QString server_address() const;
  QDateTime now() const;

  const LineServices& services_;
  int iId;
  int iState = -1;
  LineButton* iButton = nullptr;
  ServerPtr iServer;
  int iClearTimerTime = -1;
  QDateTime iCallStartTime;
  QVariantMap keys_;
  int iPendingState = LnStateOff;
  QList<NLine*> iPendingLines;
  RowPtr iLastTempCall;
  QString iCallForward;
  QString iCallForwardUser;
  struct MessageFree {
    void operator()(osip_message_t* message) const { osip_message_free(message); }
  };
  using OwnedMessage = std::unique_ptr<osip_message_t, MessageFree>;
  // A clone of the message, or none for none (or when cloning fails).
  static OwnedMessage clone_of(const osip_message_t* message);
  // The event copy's messages point at these clones.
  sipua::sipua_event iLastTempEvent{};
  OwnedMessage iEventRequest;
  OwnedMessage iEventResponse;
  OwnedMessage iEventAck;
  QTimer iTimer;
};

}  // namespace phone
