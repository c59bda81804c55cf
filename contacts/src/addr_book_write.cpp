// Writing the list's contacts back to the book, and splitting a typed name.
#include <QPointer>

#include "contacts/addr_book.h"
#include "contacts/number_labels.h"
#include "contacts/split_number.h"
#include "phone/nsip_commands.h"
#include "phone/nsip_seams.h"

namespace contacts {

// Starts from a copy of the stored record, so fields that the list does not carry survive a
// write-back.
addressbook::PersonRecord NAddrBook::RecordOf(const NABRow& row, const addressbook::PersonRecord* stored) const {
  addressbook::PersonRecord record = stored != nullptr ? *stored : addressbook::PersonRecord{};
  record.uid = row.iId;
  // For a stored company only the organization is replaced, which leaves a personal name in the
  // record untouched.
  if (row.iCompany && stored != nullptr) {
    record.organization = row.iOrganization;
  } else {
    record.first_name = row.iFName;
    record.last_name = row.iLName;
  }
  // Numbers are replaced as a whole, so one removed from the row also leaves the record. iLabels
  // must run parallel to iNumbers, and a label outside the known table is written as kOther.
  record.numbers.clear();
  for (qsizetype i = 0; i < row.iNumbers.size(); ++i)
    record.numbers.append({row.iNumbers[i], LabelOfText(row.iLabels[i])});
  // An empty value does not erase what the record already holds.
  if (!row.iFacebook.isEmpty()) record.facebook = row.iFacebook;
  record.photo = row.iImage2;
  return record;
}

// The name of the shown group when it can take members, else a null string.
QString NAddrBook::CurrentGroupName() const {
  const NABGroup* group = current_group_.isNull() ? nullptr : Group(current_group_);
  return group != nullptr && group->iCanModify ? addressbook::GroupNameOfId(group->iId) : QString();
}

// Subscribes to the row's SIP numbers, lists the row at once if it is new, and hands the record to
// the store. With a modifiable group shown, the contact joins that group too.
void NAddrBook::AddToOSXAB(const Row& row) {
  for (qsizetype i = 0; i < row->iNumbers.size(); ++i) {
    if (row->iLabels[i] != LabelText(addressbook::NumberLabel::kSip)) continue;
    QString user;
    QString server;
    if (SplitNumber(row->iNumbers[i], &user, &server)) phone::NSIPCommands::StartSubscribe(user, server);
  }
  addressbook::PersonRecord record = RecordOf(*row, nullptr);
  const QString group = CurrentGroupName();
  if (!group.isNull()) record.categories = {group};
  if (!iNodes.contains(row)) {
    beginResetModel();
    iNodes.prepend(row);
    if (!group.isNull()) iGroups[current_group_].prepend(row);
    endResetModel();
  }
  // The answer may arrive after the model or the row is gone. The guarded pointers let the
  // callback notice this without keeping either alive.
  const QPointer<NAddrBook> book(this);
  const std::weak_ptr<NABRow> added(row);
  store_.Add(record, [book, added](const QString& uid) {
    const Row kept = added.lock();
    if (book.isNull() || !kept || uid.isEmpty()) return;
    // Only now can the row be found by its id; an empty uid leaves it without one.
    kept->iId = uid;
    book->by_id_.insert(uid, kept);
  });
  if (notices_ != nullptr)
    notices_->SendEventToGrowlWithImage(QStringLiteral("Contact added"), row->Name(),
                                        QStringLiteral("was added to the address book"), QString());
}

// Returns false for a contact without an id or no longer in the store; there is then no record to
// build on.
bool NAddrBook::ModifyOSXAB(const Row& row) {
  const addressbook::PersonRecord* stored = row->iId.isNull() ? nullptr : store_.Person(row->iId);
  if (stored == nullptr) return false;
  return store_.Modify(RecordOf(*row, stored), row->iPictureFromFacebook);
}

// With a group shown only the person's membership goes.
bool NAddrBook::DeleteABContact(const Row& row) {
  if (row->iId.isNull()) return false;
  // With all contacts shown the person is removed from the book altogether.
  if (current_group_.isNull()) return store_.Remove(row->iId);
  const addressbook::PersonRecord* stored = store_.Person(row->iId);
  const QString group = addressbook::GroupNameOfId(current_group_);
  // Membership is the group's name among the categories; without it there is nothing to take away.
  if (stored == nullptr || !stored->categories.contains(group)) return false;
  addressbook::PersonRecord record = *stored;
  record.categories.removeAll(group);
  return store_.Modify(record, false);
}

// Splits at the last blank: "Mary Ann Lee" gives the first name "Mary Ann" and the last name
// "Lee". A company takes the whole text as its organization.
void NAddrBook::ConvertName(const QString& name, NABRow& row) {
  if (row.iCompany) {
    row.iOrganization = name;
    return;
  }
  if (name.isEmpty()) {
    row.iFName = row.iLName = QLatin1String("");
    row.iName = QStringLiteral("No Name");
    return;
  }
  row.iName = name;
  const qsizetype blank = name.lastIndexOf(' ');
  if (blank < 0) {
    // Decided before the assignments below, which overwrite the fields it tests. A single word
    // replaces the last name if that was the only part filled, otherwise the first name.
    const bool last_only = row.iFName.isEmpty() && !row.iLName.isEmpty();
    (last_only ? row.iLName : row.iFName) = name;
    (last_only ? row.iFName : row.iLName) = QLatin1String("");
    return;
  }
  row.iLName = name.mid(blank + 1);
  row.iFName = name.left(blank);
}

}  // namespace contacts
