// What the contact tab asks of the main window: calling a number as if dialled. Main thread; the window outlives
// the tab.
#pragma once

#include <QString>

namespace contacts {

class ContactTabWindow {
 public:
  virtual ~ContactTabWindow() = default;
  // CallTheComposedNumber: calls the whole number (a SIP address or a telephone number).
  virtual void CallTheComposedNumber(const QString& number) = 0;
};

}  // namespace contacts
