// What the SIP manager reaches of the call lines, the main window and the address book. Those subsystems implement
// these interfaces; until they are built the manager runs without them (every call skipped) and the tests record
// them. The manager keeps references only; each implementation must outlive it. Main thread only.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "phone/nserver.h"
#include "sipua/sipua.h"

namespace phone {

// One call line or the status line (NLine).
class CallLine {
 public:
  virtual ~CallLine() = default;
  virtual int callId() const = 0;
  virtual QString msg() const = 0;
  virtual void setMsg(const QString& text) = 0;
  // Clears the message after that many seconds.
  virtual void SetTimeToClear(int seconds) = 0;
  // StateIsBusy of the line's state.
  virtual bool IsBusy() const = 0;
};

// The call lines and the status line (NLines).
class CallLines {
 public:
  virtual ~CallLines() = default;
  virtual CallLine* Line0() = 0;
  // The call lines, index 0 being the status line.
  virtual QList<CallLine*> lineArray() = 0;
  virtual CallLine* LineForServer(const NServer& server) = 0;
  virtual void RegisteringStartedNotification(const ServerPtr& server, int waiting) = 0;
  virtual void UpdateCurrentServer() = 0;
  // The status line shows the waiting-for-network text (NetWait) in its amber colour.
  virtual void ShowNetWait() = 0;
};

// The main window's notices (SendEventToGrowl:msg:desc:). The texts are plain; the notice layer escapes them for
// its markup.
class MainWindowNotices {
 public:
  virtual ~MainWindowNotices() = default;
  virtual void SendEventToGrowl(const QString& name, const QString& title, const QString& description) = 0;
  // SendEventToGrowl:msg:desc:image: with a contact's picture; the plain notice where no picture can be shown.
  virtual void SendEventToGrowlWithImage(const QString& name, const QString& title, const QString& description,
                                         const QString& image) {
    (void)image;
    SendEventToGrowl(name, title, description);
  }
};

// The call rows of the dispatch (NSIPCallEvents), set once the call side exists; the event stays the manager's.
class CallEvents {
 public:
  virtual ~CallEvents() = default;
  virtual void call_event(const sipua::sipua_event& event, const ServerPtr& server) = 0;
};

// The address book (NAddrBook).
class ContactBook {
 public:
  virtual ~ContactBook() = default;
  // The SIP numbers of the contacts whose display name is the name.
  virtual QStringList SipNumbersForName(const QString& name) const = 0;
};

}  // namespace phone
