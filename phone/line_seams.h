// What the call lines reach outside the phone core: the SIP manager's line actions, the main window, the line
// buttons and the address book's Daylite names. The window and address-book subsystems implement these; tests use
// stand-ins. The lines keep references only; each implementation must outlive the lines. Main thread only; none
// is called with the stack's lock held.
#pragma once

#include <QString>

#include "phone/nserver.h"

class QObject;

namespace phone {

class NLine;

// A line's button in the window (NAnimButton); tags 0 to 5 are the lines, 6 the conference button.
class LineButton {
 public:
  virtual ~LineButton() = default;
  virtual int tag() const = 0;
  virtual bool IsPressed() const = 0;
  virtual void SetPressed(bool pressed) = 0;
  virtual void SetImageName(const QString& name) = 0;
};

// The SIP manager as the lines use it.
class LineManager {
 public:
  virtual ~LineManager() = default;
  // The logged-in accounts, in live-set order.
  virtual ServerList LoggedServers() const = 0;
  virtual void RemoveLocalServers() = 0;
  // Lists the target for LoggingChangeNotification().
  virtual void RegisterForLoggingChangeNotification(QObject* target) = 0;
  // The call actions on a line: false when the hang-up failed (the line's state is then unchanged).
  virtual bool HangUpLine(NLine& line) = 0;
  // Holds, resumes or hangs up the line's call by its state.
  virtual void LineButtonPressedForLine(NLine& line) = 0;
  virtual void AcceptCall(NLine& line) = 0;
};

// The main window as the lines use it.
class LinesWindow {
 public:
  virtual ~LinesWindow() = default;
  // The in-window notice of a call that waits.
  virtual void IncommingCallNoticication() = 0;
  // 1 the keypad, 2 the call view.
  virtual void FastChangeViewIntoKey(int view) = 0;
  // Ends a request for the user's attention made for a ringing call.
  virtual void CancelUserAttentionRequest() = 0;
  // Ends editing of the dial field.
  virtual void EndEditing() = 0;
  virtual QString DialFieldText() const = 0;
  // The backspace button beside the dial field.
  virtual void SetBackSpaceHidden(bool hidden) = 0;
};

// The address book's cache of Daylite caller names.
class DayliteNames {
 public:
  virtual ~DayliteNames() = default;
  virtual bool IsDayliteUser(const QString& name) const = 0;
  virtual void RemoveDayliteUser(const QString& name) = 0;
};

}  // namespace phone
