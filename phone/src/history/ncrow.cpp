// NCRow: the history row, its stored form and its equality.
#include "phone/ncrow.h"

#include <QLocale>

namespace phone {

namespace {

// Gives a history row its stored form, its equality and the number shown for it. These keys are
// both written and read back, so renaming one loses that field from lists already saved. iNumber
// is not stored: SetNumber derives it, and must run after the other fields are filled in.
const QString kName = QStringLiteral("Name");
const QString kDate = QStringLiteral("Date");
const QString kDuration = QStringLiteral("Duration");
const QString kHardNum = QStringLiteral("HardNum");
const QString kServer = QStringLiteral("Server");
const QString kABid = QStringLiteral("ABid");
const QString kAccountName = QStringLiteral("AccountName");

// A missing key leaves the field as it was, so incomplete dictionaries still load.
void take_if_present(const QVariantMap& stored, const QString& key, QString& field) {
  const auto found = stored.constFind(key);
  if (found != stored.constEnd()) field = found->toString();
}

}  // namespace

// Rows keep this text, not the time itself, so a later change of locale leaves old rows as they
// were.
QString RowDateText(const QDateTime& when) { return QLocale().toString(when, QStringLiteral("d MMM yyyy HH:mm:ss")); }

NCRow::NCRow(QString name, QString hard_number, QString server, QString abid, QString account_name)
    : iName(std::move(name)),
      iDate(RowDateText(QDateTime::currentDateTime())),
      iHardNumber(std::move(hard_number)),
      iServer(std::move(server)),
      iABid(std::move(abid)),
      iAccountName(std::move(account_name)) {
  SetNumber();
}

std::shared_ptr<NCRow> NCRow::FromPropertyValue(const QVariantMap& stored) {
  auto row = std::make_shared<NCRow>();
  take_if_present(stored, kName, row->iName);
  take_if_present(stored, kDate, row->iDate);
  take_if_present(stored, kDuration, row->iDuration);
  take_if_present(stored, kHardNum, row->iHardNumber);
  take_if_present(stored, kServer, row->iServer);
  take_if_present(stored, kABid, row->iABid);
  take_if_present(stored, kAccountName, row->iAccountName);
  row->SetNumber();
  return row;
}

QVariantMap NCRow::PropertyValue() const {
  // A null text would be stored as JSON null; every key holds a text.
  auto text = [](const QString& value) { return value.isNull() ? QString(QLatin1String("")) : value; };
  return {
      {kName, text(iName)},     {kDate, text(iDate)}, {kDuration, text(iDuration)},      {kHardNum, text(iHardNumber)},
      {kServer, text(iServer)}, {kABid, text(iABid)}, {kAccountName, text(iAccountName)}};
}

// Date and duration do not count, so a later call to the same party equals the earlier one;
// NCalls::AddCall relies on this.
bool NCRow::isEqual(const NCRow& other) const {
  return iNumber == other.iNumber && iHardNumber == other.iHardNumber && iServer == other.iServer;
}

QString NCRow::description() const {
  // One arg call fills all the places at once, so a "%2" inside a name is not replaced.
  return QStringLiteral("%1 - %2 - %3 - %4").arg(iName, iNumber, iHardNumber, iServer);
}

// Without a name, hard number "123" is also iNumber. With the name "Office", iNumber is "Office"
// for a local peer and empty otherwise.
void NCRow::SetNumber() {
  if (iName.isEmpty())
    iNumber = iHardNumber;
  else
    iNumber = IsLocalPeer() ? iName : QString(QLatin1String(""));
}

QString NCRow::ShownNumber() const {
  if (IsLocalPeer()) return QStringLiteral("P2P");
  return iHardNumber.isEmpty() ? iNumber : iHardNumber;
}

}  // namespace phone
