// NABRow: one entry of the contact list (a person of the book with at least one number, or one being made), with
// per-number presence bookkeeping; NABGroup: the key of one group of the list.
//
// Main thread. The address book owns its rows (shared, since one row stands in several lists at once).
#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

#include "platform/addressbook/person_record.h"

namespace contacts {

class NABRow {
 public:
  // An empty row: empty names, organization and link, no numbers, no id.
  static std::shared_ptr<NABRow> InitAsEmpty();
  // The row of a person; nullptr when the person has no number.
  static std::shared_ptr<NABRow> initWithABInfo2(const addressbook::PersonRecord& person);

  // Refills the row from the person; false (row unchanged) when the person has no number. A number that stays
  // keeps its availability and subscription id.
  bool ModifyObjectWithABInfo2(const addressbook::PersonRecord& person);

  // The listed name: the organization of a company, else iName; trimmed, without control characters.
  QString Name() const;

  void DeleteEmptyNumbers();
  // Ignored when the index is negative or not below the number count.
  void RemoveNumberAtIndex(qsizetype index);
  void AddNumber(const QString& number, const QString& label);
  void AddFacebookLink(const QString& link);
  // An index not below the count appends; otherwise replaces what differs. True when something changed.
  bool ReplaceNumber(const QString& number, const QString& label, qsizetype index);
  bool ContainsSid(int sid) const;
  // With a null user or server the subscription id alone picks the numbers (answers false); otherwise numbers
  // whose user part matches and whose server is none or the same take the availability and the id (answers true).
  // Servers are the same when their hosts match ignoring case and their ports match where both name one.
  bool SetAvailability(bool available, const QString& user, const QString& server, int sid);
  // "name : (first-last-organization)"
  QString description() const;
  bool isEqual(const QString& id) const { return !iId.isNull() && iId == id; }
  bool isEqual(const NABRow& other) const { return !iId.isNull() && iId == other.iId; }

  QString iId;  // the person's UID; null for a row not in the book
  QStringList iLabels;
  QStringList iNumbers;
  QList<bool> iAvailabilites;
  QList<int> iSids;
  QStringList iEmails;
  QImage iImage;                      // the picture within 24 x 24, null when none
  QImage iImage2;                     // the picture at full size, null when none
  bool iPictureFromFacebook = false;  // the picture came from Facebook (ModifyOSXAB writes it then)
  bool iCompany = false;
  QString iOrganization;  // empty when none, null when a single blank
  QString iFName;
  QString iLName;
  QString iNickName;
  QString iFacebook;
  int iPresence = 0;
  bool iAvailable = false;
  QString iName;

 private:
  void SetPicture(const QImage& picture);
};

class NABGroup {
 public:
  static NABGroup GroupWithId(const QString& id, const QString& name, bool can_modify) {
    return {name, id, can_modify};
  }
  bool isEqual(const QString& id) const { return iId == id; }
  bool operator==(const NABGroup& other) const { return iId == other.iId; }

  QString iName;  // as listed
  QString iId;
  bool iCanModify = true;
};

// The 24 x 24 picture of the list: a square one exactly that size, another one scaled to fit it.
QImage ListPicture(const QImage& picture);

}  // namespace contacts
