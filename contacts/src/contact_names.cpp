/*
 * Finds names for numbers, and numbers or pictures for contacts, by searching the book's rows. A
 * number is tried against the voice mail numbers, then the contacts, and last the CRM list if
 * iDayLite is set. The contact's id travels back through abid and stays empty for the other two
 * sources.
 */
#include "contacts/contact_names.h"

#include <QCoreApplication>

#include "contacts/addr_book.h"
#include "contacts/daylite_users.h"
#include "contacts/split_number.h"
#include "phone/corrected_number.h"
#include "phone/nserver.h"
#include "phone/nsip.h"

namespace contacts {

namespace {

QStringList LoggedVoiceMailNumbers() {
  QStringList numbers;
  for (const phone::ServerPtr& server : phone::NSIP::LoggedServers()) {
    numbers.append(server->text(QStringLiteral("voiceMailNumber")));
  }
  return numbers;
}

}  // namespace

// Without a given source the voice mail numbers come from the logged servers. The CRM lookup may
// be left out, and then finds no names.
ContactNames::ContactNames(const NAddrBook& book, const platform::UserDefaults& defaults, DayliteUsers& daylite,
                           VoiceMailNumbers voice_mail, CrmLookup crm)
    : book_(book),
      defaults_(defaults),
      daylite_(daylite),
      voice_mail_(voice_mail ? std::move(voice_mail) : VoiceMailNumbers(LoggedVoiceMailNumbers)),
      crm_(std::move(crm)) {}

// Compares endings, so the key 1234 fits a corrected voice mail number 5551234. Servers without
// such a number give an empty text, which is skipped.
bool ContactNames::IsVoiceMail(const NumberKey& key) const {
  const QStringList numbers = voice_mail_();
  return std::any_of(numbers.begin(), numbers.end(), [&](const QString& number) {
    return !number.isEmpty() && phone::CorrectedNumber(number, defaults_).endsWith(key.key);
  });
}

QString ContactNames::NameForNumber(const QString& number, QString& abid) {
  // A null number returns before abid is cleared, so the caller's value stays as it was.
  if (number.isNull()) return {};
  abid.clear();
  const std::optional<NumberKey> key = KeyForNumber(number, defaults_);
  if (!key) return {};
  if (IsVoiceMail(*key)) return QCoreApplication::translate("NAddrBook", "VoiceMail");
  for (const Row& row : book_.Nodes()) {
    for (const QString& stored : row->iNumbers) {
      if (!NumberMatches(*key, stored, defaults_)) continue;
      // The first fitting row wins, so when two contacts share a number the order of the list
      // decides whose name appears.
      abid = row->iId;
      return row->Name();
    }
  }
  return iDayLite ? NameOfDayLiteUserForNumber(number) : QString();
}

QString ContactNames::NameOfDayLiteUserForNumber(const QString& number) {
  if (!crm_) return {};
  QString name = PlainText(CrmNameForNumber(crm_(), number, defaults_));
  // Names found in the CRM list are recorded in daylite_ as they are handed out.
  if (!name.isEmpty()) daylite_.Add(name);
  return name;
}

// Collects from all contacts bearing the name, as names need not be unique. Reading labels with
// value() tolerates a label list shorter than the numbers.
QStringList ContactNames::SipNumbersForName(const QString& name) const {
  QStringList numbers;
  for (const Row& row : book_.Nodes()) {
    if (row->Name() != name) continue;
    for (qsizetype i = 0; i < row->iNumbers.size(); ++i) {
      if (row->iLabels.value(i) != QLatin1String("SIP")) continue;
      QString user;
      SplitNumber(row->iNumbers[i], &user, nullptr);
      numbers.append(user);
    }
  }
  return numbers;
}

bool ContactNames::UserExists(const QString& name) const {
  return !name.isEmpty() &&
         std::any_of(book_.Nodes().begin(), book_.Nodes().end(), [&](const Row& row) { return row->Name() == name; });
}

// The fallback serves for an empty id, an unknown contact and a contact without a picture.
QImage ContactNames::ImageForId(const QString& id, const QImage& fallback) const {
  if (id.isEmpty()) return fallback;
  const Row row = book_.GetABRowWithId(id);
  return row != nullptr && !row->iImage2.isNull() ? row->iImage2 : fallback;
}

}  // namespace contacts
