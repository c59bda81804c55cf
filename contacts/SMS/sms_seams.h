// What the message history reaches of the address book and the file transfer. Until those fill them the seams are
// null and each step that needs one is skipped (no names, no partner chooser, no transfers). Main thread only; the
// history keeps references, so an implementation must outlive it.
#pragma once

#include <QString>

namespace contacts {

// The address book's side (NameForNumber:abid:, SmsMode, SetSmsModeWithFilter:).
class SmsAddressBook {
 public:
  virtual ~SmsAddressBook() = default;
  // The contact's name for the number, empty when none; its contact id into `abid`.
  virtual QString NameForNumber(const QString& number, QString& abid) = 0;
  // Whether the book is choosing a message partner.
  virtual bool SmsMode() const = 0;
  // Lets the book list the contacts to choose a partner from, filtered by the typed number.
  virtual void SetSmsModeWithFilter(const QString& filter) = 0;
};

// The file transfer's side (FileWithTag:, RemoveFile:, SendAnswer:tag:).
class SmsFileTransfer {
 public:
  virtual ~SmsFileTransfer() = default;
  virtual bool HasFile(const QString& tag) const = 0;
  virtual void RemoveFile(const QString& tag) = 0;
  // Sends "YES" or "NO" for the offer; whether it went.
  virtual bool SendAnswer(const QString& answer, const QString& tag) = 0;
};

}  // namespace contacts
