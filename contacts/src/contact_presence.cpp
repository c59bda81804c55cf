/*
 * Carries presence and voice mail news from the phone to the contact list. A status update runs
 * over all rows, redraws those that changed, sorts again if availability decides the order, and
 * returns a picture for the first changed contact. The remaining calls are answered from the book
 * or passed to the objects for names and changes.
 */
#include "contacts/contact_presence.h"

#include <osipparser2/osip_body.h>

#include <QDir>

#include "contacts/contact_changes.h"
#include "contacts/contact_names.h"
#include "contacts/number_match.h"
#include "contacts/split_number.h"
#include "contacts/voicemail_indicator.h"

namespace contacts {

namespace {

constexpr int kOnline = 1;
constexpr int kOffline = 0;

// Whether the update is about one of the row's numbers: by user part and server, or by the id alone.
bool Concerns(const NABRow& row, const QString& user, const QString& server, int sid) {
  // Without both user and server only the subscription id can identify the row.
  if (user.isNull() || server.isNull()) return row.ContainsSid(sid);
  return std::any_of(row.iNumbers.begin(), row.iNumbers.end(), [&](const QString& number) {
    QString number_user;
    QString number_server;
    SplitNumber(number, &number_user, &number_server);
    // A stored number with no server fits the user on any server; one with a server must name the
    // same server.
    return number_user == user && (number_server.isNull() || number_server == server);
  });
}

}  // namespace

// Availability outranks the code: a row with iPresence 2 is red only while available and black
// otherwise. Codes not listed, kOnline among them, give green.
QColor NameColour(const NABRow& row) {
  if (!row.iAvailable) return Qt::black;
  switch (row.iPresence) {
    case 3:
    case 4:
    case 6:
      return QColor(255, 165, 0);
    case 2:
    case 5:
      return Qt::red;
    default:
      return QColor::fromRgbF(0, 0.69F, 0, 1);
  }
}

ContactPresence::ContactPresence(NAddrBook& book, ContactNames& names, VoicemailIndicator& voicemail,
                                 ContactChanges& changes, QString picture_folder, QString cache_folder)
    : book_(book),
      names_(names),
      voicemail_(voicemail),
      changes_(changes),
      picture_folder_(std::move(picture_folder)),
      cache_folder_(std::move(cache_folder)) {}

// Only the first body part is used. Its length is passed along so that the copy does not depend on
// a terminating zero.
void ContactPresence::VoicemailWaiting(const osip_message_t* notify) {
  if (notify == nullptr) return;
  const auto* body = static_cast<const osip_body_t*>(osip_list_get(&notify->bodies, 0));
  if (body == nullptr || body->body == nullptr) return;
  voicemail_.Show(QByteArray(body->body, static_cast<qsizetype>(body->length)));
}

// For callers without a detailed code: online becomes 1 and offline 0.
QString ContactPresence::SetAvailability(bool online, const QString& user, const QString& server, int sid) {
  return SetAvailability(online, user, server, sid, online ? kOnline : kOffline);
}

QString ContactPresence::SetAvailability(bool online, const QString& user, const QString& server, int sid, int code) {
  // The limit counts UTF-8 bytes, not characters; an over-long user changes nothing. A null user
  // passes, as the update may go by sid.
  if (!user.isNull() && user.toUtf8().size() > kLongestNumber) return {};
  QString picture;
  bool changed = false;
  for (const Row& row : book_.Nodes()) {
    // The old values are kept because the row changes in place; comparing them spares unchanged
    // rows a redraw.
    const bool was_available = row->iAvailable;
    const int was_code = row->iPresence;
    row->SetAvailability(online, user, server, sid);
    if (Concerns(*row, user, server, sid)) row->iPresence = code;
    if (row->iAvailable == was_available && row->iPresence == was_code) continue;
    // The flag is still false for the first changed row only, so later ones do not replace its
    // picture.
    if (!changed) picture = PictureFor(*row, row->iAvailable);
    changed = true;
    book_.RefreshRow(row);
  }
  // Waits until the loop is over, since sorting reorders the very list being walked.
  if (changed && book_.SortOrder() == NAddrBook::kSortAvailable) book_.ReSort();
  return picture;
}

// Prefers the contact's own image, written to the cache folder. With no image or id, or when the
// folder or file can't be written, one of the two stock pictures serves.
QString ContactPresence::PictureFor(const NABRow& row, bool available) const {
  if (!row.iImage2.isNull() && !row.iId.isEmpty() && QDir().mkpath(cache_folder_)) {
    // Hex digits keep characters such as a slash or colon out of the file name: the id "A:1"
    // becomes 413a31.png.
    QString path = QDir(cache_folder_).absoluteFilePath(QString::fromLatin1(row.iId.toUtf8().toHex()) + ".png");
    if (row.iImage2.save(path, "PNG")) return path;
  }
  return QDir(picture_folder_).absoluteFilePath(available ? QStringLiteral("sb_in.png") : QStringLiteral("sb_out.png"));
}

QString ContactPresence::NameForNumber(const QString& number) const {
  QString abid;
  return names_.NameForNumber(number, abid);
}

// Lists the SIP users to ask about on one server, leaving out contacts already available. Numbers
// without a server are included for any address; a null address gives an empty list.
QStringList ContactPresence::SubscribedUsersForServer(const QString& address) const {
  QStringList users;
  if (address.isNull()) return users;
  for (const Row& row : book_.Nodes()) {
    if (row->iAvailable) continue;
    // Numbers and labels are separate lists, so only pairs present in both are read.
    const qsizetype count = std::min(row->iNumbers.size(), row->iLabels.size());
    for (qsizetype i = 0; i < count; ++i) {
      if (row->iLabels[i] != QLatin1String("SIP") || row->iNumbers[i].toUtf8().size() > kLongestNumber) continue;
      QString user;
      QString server;
      SplitNumber(row->iNumbers[i], &user, &server);
      if (server.isNull() || server == address) users.append(user);
    }
  }
  return users;
}

void ContactPresence::IncommingSMS(const QString& /*text*/, const QString& /*user*/, const QString& /*server*/,
                                   int /*type*/) {}

void ContactPresence::AddUser(const QString& name, const QString& number, const QString& label) {
  changes_.AddUser(name, number, label);
}

}  // namespace contacts
