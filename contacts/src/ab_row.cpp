// The contact row and its refill from a person record.
#include "contacts/ab_row.h"

#include <QHash>
#include <utility>

#include "contacts/number_labels.h"
#include "contacts/split_number.h"

namespace contacts {
namespace {

// Fills a contact row from a person record and tracks which of its numbers are available. A new
// row starts empty and goes through the same refill that later updates use. iNumbers, iLabels,
// iAvailabilites and iSids run in parallel, so adding or removing a number must touch all four at
// the same index. iAvailable sums them up and is worked out again at the end of a refill and of
// SetAvailability.
constexpr int kListPictureSide = 24;

// The key table's text of "Noname".
QString NonameText() { return QStringLiteral("No Name"); }

// A server text's host and port ("host", "host:port", "[v6]" or "[v6]:port"); the port is empty when none is named.
std::pair<QString, QString> HostAndPort(const QString& server) {
  const qsizetype colon = server.lastIndexOf(QLatin1Char(':'));
  const bool bracketed = server.startsWith(QLatin1Char('['));
  // "[::1]:5060" has its last colon behind the bracket and splits into "[::1]" and "5060"; "[::1]"
  // does not. Without brackets exactly one colon may stand, so a bare "::1" stays whole as a host.
  const bool names_port = bracketed ? colon > server.indexOf(QLatin1Char(']')) : colon > 0 && server.count(':') == 1;
  if (!names_port) return {server, QString()};
  return {server.left(colon), server.mid(colon + 1)};
}

// Hosts compare ignoring case; a server that names no port stands for the host at any port, as peers often leave
// the port out of their From.
bool SameServer(const QString& stored, const QString& given) {
  const auto [stored_host, stored_port] = HostAndPort(stored);
  const auto [given_host, given_port] = HostAndPort(given);
  if (stored_host.compare(given_host, Qt::CaseInsensitive) != 0) return false;
  // Ports compare as numbers, so "pbx:5060" equals "PBX:05060" and also plain "pbx", but not
  // "pbx:5070".
  return stored_port.isEmpty() || given_port.isEmpty() || stored_port.toInt() == given_port.toInt();
}

QString WithoutControls(const QString& text) {
  QString clean;
  clean.reserve(text.size());
  for (const QChar c : text)
    if (c.category() != QChar::Other_Control) clean.append(c);
  return clean;
}

}  // namespace

QImage ListPicture(const QImage& picture) {
  if (picture.isNull()) return {};
  const QSize box(kListPictureSide, kListPictureSide);
  // Proportionally within the box, never enlarged.
  QSize size = box;
  // A square picture skips this and is brought to the full box even from a smaller size. Otherwise
  // 100 x 50 becomes 24 x 12, and 10 x 8 stays as it is.
  if (picture.width() != picture.height())
    size = picture.width() <= box.width() && picture.height() <= box.height()
               ? picture.size()
               : picture.size().scaled(box, Qt::KeepAspectRatio);
  return picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

std::shared_ptr<NABRow> NABRow::InitAsEmpty() {
  auto row = std::make_shared<NABRow>();
  row->iName = row->iFName = row->iLName = row->iOrganization = row->iFacebook = QLatin1String("");
  return row;
}

std::shared_ptr<NABRow> NABRow::initWithABInfo2(const addressbook::PersonRecord& person) {
  std::shared_ptr<NABRow> row = InitAsEmpty();
  if (!row->ModifyObjectWithABInfo2(person)) return nullptr;
  // The refill leaves iId alone, so a new row gets its id here, once it is known to have numbers.
  row->iId = person.uid;
  return row;
}

void NABRow::SetPicture(const QImage& picture) {
  iImage2 = picture;
  iImage = ListPicture(picture);
}

bool NABRow::ModifyObjectWithABInfo2(const addressbook::PersonRecord& person) {
  // Tested before anything is cleared, which is what leaves the row intact on failure.
  if (person.numbers.isEmpty()) return false;
  // What a number that stays keeps over the refill.
  QHash<QString, std::pair<bool, int>> kept;
  // Keyed by label and number together: a number moved from "work" to "home" counts as new and
  // loses its state. Of two identical entries the later one's state is kept, and both get it back.
  for (qsizetype i = 0; i < iNumbers.size(); ++i)
    kept.insert(iLabels[i] + '\n' + iNumbers[i], {iAvailabilites[i], iSids[i]});
  iLabels.clear();
  iNumbers.clear();
  iAvailabilites.clear();
  iSids.clear();
  iEmails = person.emails;
  iFName = person.first_name;
  iLName = person.last_name;
  iNickName = person.nickname;
  iCompany = person.company;
  iOrganization = person.organization.isNull() ? QLatin1String("") : person.organization;
  iFacebook = person.facebook;
  iPictureFromFacebook = false;
  SetPicture(person.photo);
  if (!person.photo.isNull()) iPresence = 0;
  // With only a first name "Ann" this gives "Ann " with a trailing blank, which Name() trims.
  iName = !iFName.isEmpty() || !iLName.isEmpty()
              ? QString(iFName.isNull() ? "" : iFName) + ' ' + QString(iLName.isNull() ? "" : iLName)
              : NonameText();
  if (iOrganization == QLatin1String(" ")) iOrganization = QString();
  for (const addressbook::PersonNumber& number : person.numbers) {
    const QString label = LabelText(number.label);
    const auto old = kept.constFind(label + '\n' + number.value);
    AddNumber(number.value, label);
    if (old == kept.constEnd()) continue;
    // AddNumber has just appended the defaults, so the last entries are this number's.
    iAvailabilites.last() = old->first;
    iSids.last() = old->second;
  }
  iAvailable = iAvailabilites.contains(true);
  return true;
}

QString NABRow::Name() const {
  const QString& name = iCompany && !iOrganization.isEmpty() ? iOrganization : iName;
  // Controls go first, so that blanks they enclosed are trimmed too. Tabs and line breaks are
  // controls as well: "A\tB" becomes "AB".
  return WithoutControls(name).trimmed();
}

void NABRow::DeleteEmptyNumbers() {
  // Runs backwards, since a removal shifts only the entries already visited.
  for (qsizetype i = iNumbers.size() - 1; i >= 0; --i)
    if (iNumbers[i].isEmpty()) RemoveNumberAtIndex(i);
}

void NABRow::RemoveNumberAtIndex(qsizetype index) {
  if (index < 0 || index >= iNumbers.size()) return;
  iNumbers.removeAt(index);
  iLabels.removeAt(index);
  iAvailabilites.removeAt(index);
  iSids.removeAt(index);
}

void NABRow::AddNumber(const QString& number, const QString& label) {
  iNumbers.append(number);
  iLabels.append(label);
  iAvailabilites.append(false);
  // A new number starts unavailable, with -1 in place of a subscription id.
  iSids.append(-1);
}

void NABRow::AddFacebookLink(const QString& link) { iFacebook = link; }

bool NABRow::ReplaceNumber(const QString& number, const QString& label, qsizetype index) {
  if (index < 0 || index >= iNumbers.size()) {
    AddNumber(number, label);
    return true;
  }
  bool changed = false;
  if (iNumbers[index] != number) {
    iNumbers[index] = number;
    changed = true;
  }
  if (iLabels[index] != label) {
    iLabels[index] = label;
    changed = true;
  }
  return changed;
}

bool NABRow::ContainsSid(int sid) const { return iSids.contains(sid); }

bool NABRow::SetAvailability(bool available, const QString& user, const QString& server, int sid) {
  // An empty but non-null user or server still counts as an address; only null switches to
  // matching by id.
  bool by_address = !user.isNull() && !server.isNull();
  for (qsizetype i = 0; i < iNumbers.size(); ++i) {
    if (!by_address) {
      if (iSids[i] == sid) iAvailabilites[i] = available;
      continue;
    }
    QString number_user;
    QString number_server;
    SplitNumber(iNumbers[i], &number_user, &number_server);
    // User "100" at server "PBX" matches a stored "sip:100@pbx:5060" and also a bare "100", which
    // has no server to compare. The user part must agree in case.
    if (number_user != user || (!number_server.isNull() && !SameServer(number_server, server))) continue;
    iAvailabilites[i] = available;
    // Remembered so that a later report carrying only the id finds this number through the branch
    // above.
    iSids[i] = sid;
  }
  iAvailable = iAvailabilites.contains(true);
  return by_address;
}

// One arg call with all four texts fills the places in a single pass, so a "%2" inside a name is
// not replaced in turn.
QString NABRow::description() const { return QString("%1 : (%2-%3-%4)").arg(Name(), iFName, iLName, iOrganization); }

}  // namespace contacts
