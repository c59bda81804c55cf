// What the call history reaches outside the phone core: the main window's dock badge and calls, and the address
// book. The window and address-book subsystems implement these; tests use stand-ins. The history keeps references
// only; each implementation must outlive it. Main thread only.
#pragma once

#include <QString>

namespace phone {

// The main window as the history uses it.
class HistoryWindow {
 public:
  // Bit 1 of the dock state: missed calls.
  static constexpr int kMissedCallsBit = 1;

  virtual ~HistoryWindow() = default;
  virtual void AddDockState(int bit) = 0;
  virtual void RemoveDockState(int bit) = 0;
  // Calls a local-network peer by its name and address.
  virtual void CallAnyServer(const QString& name, const QString& address) = 0;
  // Calls the number through the account of that address.
  virtual void CallTheNumber(const QString& number, const QString& account_address) = 0;
};

// The address book as the history uses it.
class HistoryAddressBook {
 public:
  virtual ~HistoryAddressBook() = default;
  // A new entry with the number under the label (empty: the default label); false when it is refused.
  virtual bool AddUser(const QString& name, const QString& number, const QString& label) = 0;
  // Opens the selected entry for editing.
  virtual void EditSelectedEntry() = 0;
};

}  // namespace phone
