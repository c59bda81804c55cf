// What the main window asks of the address book. Until the address book exists, NoAddressBook stands in: it knows
// no names, sends no messages, selects and shows nothing and ignores keys. Main thread only; the window keeps a
// reference, so an address book handed to it must outlive it.
#pragma once

#include <QString>

class QKeyEvent;

namespace app {

class AddressBookSeam {
 public:
  virtual ~AddressBookSeam() = default;
  // The contact's name for the number, empty when none; its contact id into `abid`.
  virtual QString NameForNumber(const QString& number, QString& abid) = 0;
  // Sends the message to the number; whether it went.
  virtual bool SmsTheNumber(const QString& number, const QString& body) = 0;
  // A key typed while the address book is shown.
  virtual void KeyDownEvent(QKeyEvent* event) = 0;
  // Switches the Daylite name lookup.
  virtual void SetDayLite(bool on) = 0;
  // The new-message button: the message list selects the first conversation with a new message.
  virtual void SelectUserWithNewMessage() {}
  // Shows the contact of that name in the Daylite application; nothing while it does not run.
  virtual void ShowInDaylite(const QString& /*name*/) {}
};

class NoAddressBook final : public AddressBookSeam {
 public:
  QString NameForNumber(const QString& /*number*/, QString& abid) override {
    abid.clear();
    return {};
  }
  bool SmsTheNumber(const QString& /*number*/, const QString& /*body*/) override { return false; }
  void KeyDownEvent(QKeyEvent* /*event*/) override {}
  void SetDayLite(bool /*on*/) override {}
};

}  // namespace app
