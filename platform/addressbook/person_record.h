// One person of the address book as the phone reads and writes it, and the labels of its numbers.
// Plain values; any thread.
#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

namespace addressbook {

// The number kinds the book's TEL types map to; kSip is an X-SIP attribute.
enum class NumberLabel { kWork, kHome, kMobile, kMain, kHomeFax, kWorkFax, kPager, kOther, kSip };

struct PersonNumber {
  QString value;
  NumberLabel label = NumberLabel::kOther;
  bool operator==(const PersonNumber&) const = default;
};

struct PersonRecord {
  QString uid;
  QString first_name;  // null when the vCard has none
  QString last_name;
  QString nickname;
  QString organization;         // ORG's first part, null when none
  bool company = false;         // KIND:org or X-ABShowAs:COMPANY
  QList<PersonNumber> numbers;  // TEL and X-SIP in vCard order
  QStringList emails;
  QString preferred_email;  // the EMAIL with TYPE=PREF, else the first
  QString facebook;         // the first URL typed X-FACEBOOK
  QStringList urls;
  QImage photo;            // null when none or refused
  QStringList categories;  // group names, each non-empty and at most 255 bytes
  bool operator==(const PersonRecord&) const = default;
};

// The limits a record read from the book keeps to (longer or further values are dropped).
inline constexpr int kMaxNumbers = 100;
inline constexpr int kMaxNumberBytes = 256;
inline constexpr int kMaxCategoryBytes = 255;
inline constexpr qint64 kMaxPhotoBytes = qint64{16} * 1024 * 1024;

}  // namespace addressbook
