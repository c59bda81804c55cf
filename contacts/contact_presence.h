// The contacts' presence as the SIP manager reports it: availability and presence code per row (the list redrawn and,
// under the availability order, re-sorted), the name colours, the SIP addresses to watch on an account and the
// subscriptions still held; with the voicemail indicator, the presence book of the phone core.
//
// Main thread. The book, the names, the indicator and the folder's pictures stay the caller's and must outlive this
// object.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include "contacts/addr_book.h"
#include "phone/presence_seams.h"

namespace contacts {

class ContactChanges;
class ContactNames;
class VoicemailIndicator;

// The colour of a row's name in the list.
QColor NameColour(const NABRow& row);

class ContactPresence final : public phone::PresenceBook {
 public:
  // The pictures of a contact without its own are "sb_in.png" and "sb_out.png" of `picture_folder`; a contact's own
  // is written to `cache_folder` for the notice.
  ContactPresence(NAddrBook& book, ContactNames& names, VoicemailIndicator& voicemail, ContactChanges& changes,
                  QString picture_folder, QString cache_folder);

  void VoicemailWaiting(const osip_message_t* notify) override;
  // The absolute path of the first changed contact's picture; empty when no contact changed.
  QString SetAvailability(bool online, const QString& user, const QString& server, int sid) override;
  QString SetAvailability(bool online, const QString& user, const QString& server, int sid, int code) override;
  QString NameForNumber(const QString& number) const override;
  // The user parts of the "SIP" numbers of unavailable contacts without a server or at that address.
  QStringList SubscribedUsersForServer(const QString& address) const override;
  // No message store yet: a received message is left to the manager's own notice.
  void IncommingSMS(const QString& text, const QString& user, const QString& server, int type) override;
  void AddUser(const QString& name, const QString& number, const QString& label) override;
  bool MessagesTabShown() const override { return false; }

 private:
  QString PictureFor(const NABRow& row, bool available) const;

  NAddrBook& book_;
  ContactNames& names_;
  VoicemailIndicator& voicemail_;
  ContactChanges& changes_;
  QString picture_folder_;
  QString cache_folder_;
};

}  // namespace contacts
