// NCRow: one call-history row. Rows are shared (RowPtr) between a history list and the call line whose call they
// describe; the history controller writes the lists, the line only keeps its row. Main thread only.
#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <memory>

namespace phone {

class NCRow {
 public:
  // HardNum of a call to a local-network peer.
  static constexpr char kLocalPeerNumber[] = "P2PvdCTX";

  NCRow() = default;
  // A row dated now (initWithName:hardNumber:server:view:abid:accName:).
  NCRow(QString name, QString hard_number, QString server, QString abid, QString account_name);
  // A row from its stored dictionary, each of the seven keys taken when present (initWithPropertyValue:view:).
  static std::shared_ptr<NCRow> FromPropertyValue(const QVariantMap& stored);
  // The stored dictionary: exactly the seven keys, all texts.
  QVariantMap PropertyValue() const;

  // Same number, hard number and account address.
  bool isEqual(const NCRow& other) const;
  QString description() const;

  // The identifying number from the name and hard number.
  void SetNumber();
  void SetReferredBy(const QString& referred_by) { iReferredBy = referred_by; }
  void SetDisplayed(bool displayed) { iDisplayed = displayed; }
  void SetVideoCall(bool video) { iVideoCall = video; }
  void SetDuration(const QString& duration) { iDuration = duration; }
  void SetStartTime(qint64 seconds) { iStartTime = seconds; }
  void SetName(const QString& name) { iName = name; }

  bool IsLocalPeer() const { return iHardNumber == QLatin1String(kLocalPeerNumber); }
  // What the row's view shows as its number: "P2P" for a local peer, else the hard number, else the number.
  QString ShownNumber() const;

  QString iName;
  QString iNumber;
  QString iDate;
  QString iDuration;
  QString iHardNumber;
  QString iServer;
  QString iABid;
  QString iAccountName;
  QString iReferredBy;
  qint64 iStartTime = 0;
  bool iDisplayed = true;
  bool iVideoCall = false;
};

using RowPtr = std::shared_ptr<NCRow>;

// The date text of a new row: the user's locale, date and time with seconds.
QString RowDateText(const QDateTime& when);

}  // namespace phone
