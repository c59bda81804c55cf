// TavrinolexApplication: the dial entries the application object offers other programs and the SIP event handling
// (the NSApplication(Tavrinolex) category): the transfer request's confirmation, the common dial entry and the
// scripting dial and send-message commands. Each hands its request to the main window controller, the delegate.
//
// Main thread only; nothing is called with the stack's lock held. The delegate is the caller's and must outlive it.
#pragma once

#include <QString>

#include "phone/nserver.h"

namespace app {

class NMainWindow;

class TavrinolexApplication {
 public:
  explicit TavrinolexApplication(NMainWindow& delegate) : delegate_(delegate) {}

  // CallDialDirect: a transfer request to confirm with the user.
  void CallDialDirect(const QString& target, const phone::ServerPtr& server, const QString& referred_by, int call_id);
  // ConvertNumber: replaces `number` by its unescaped, trimmed form; the display name for it, or the number.
  QString ConvertNumber(QString& number) const;
  // CallDial:now: fills the dial line, or with `now` places the call.
  void CallDial(const QString& number, bool now);
  // DialHandler: the scripting dial command; `editable` only fills the dial line.
  void DialHandler(const QString& number, bool editable);
  // SendSMSHandler: the scripting send-message command.
  void SendSMSHandler(const QString& number, const QString& text);

 private:
  NMainWindow& delegate_;
};

}  // namespace app
