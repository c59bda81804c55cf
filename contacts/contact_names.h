// The address book's names for numbers and numbers for names, as the phone core and the main window ask them: the
// voice mail of a logged-in account first, then every contact of the whole list in list order (whatever group or
// search is shown), then, while the fallback is on, the CRM.
//
// Main thread. The book, the settings and the CRM names stay the caller's and must outlive this object.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>

#include "contacts/crm_contact.h"
#include "contacts/number_match.h"
#include "phone/nsip_call_actions.h"
#include "phone/nsip_seams.h"

namespace platform {
class UserDefaults;
}

namespace contacts {

class DayliteUsers;
class NAddrBook;

class ContactNames final : public phone::NumberNames, public phone::ContactBook {
 public:
  // The voice-mail numbers of the logged-in accounts, in their order.
  using VoiceMailNumbers = std::function<QStringList()>;
  // The CRM's contacts with their phones; empty when it answers nothing.
  using CrmLookup = std::function<QList<CrmContact>()>;

  // Without `voice_mail` the logged-in accounts of the SIP manager are read; without `crm` the CRM knows no one.
  ContactNames(const NAddrBook& book, const platform::UserDefaults& defaults, DayliteUsers& daylite,
               VoiceMailNumbers voice_mail = {}, CrmLookup crm = {});

  // NumberNames.
  QString NameForNumber(const QString& number, QString& abid) override;
  QString NameOfDayLiteUserForNumber(const QString& number) override;
  void SetDayLite(bool on) override { iDayLite = on; }

  // ContactBook: the user parts of the "SIP" numbers of the contacts whose display name is exactly the name.
  QStringList SipNumbersForName(const QString& name) const override;
  // Whether a contact's display name is exactly the non-empty name.
  bool UserExists(const QString& name) const;
  // The full-size picture of the contact with that id; `fallback` when there is none.
  QImage ImageForId(const QString& id, const QImage& fallback) const;

 private:
  bool IsVoiceMail(const NumberKey& key) const;

  const NAddrBook& book_;
  const platform::UserDefaults& defaults_;
  DayliteUsers& daylite_;
  VoiceMailNumbers voice_mail_;
  CrmLookup crm_;
  bool iDayLite = true;
};

}  // namespace contacts
