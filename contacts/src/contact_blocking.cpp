/*
 * Answers whether a contact is blocked and changes its blocks, using two lists kept in the
 * preferences. Blocking enters the contact's name in both lists, while the query also looks for
 * the numbers. Unblocking therefore clears names and numbers alike.
 */
#include "contacts/contact_blocking.h"

#include "contacts/split_number.h"
#include "phone/npreferences.h"
#include "platform/user_defaults.h"

namespace contacts {

namespace {

constexpr int kWatchers = 1;
constexpr int kCallers = 2;

}  // namespace

ContactBlocking::ContactBlocking(const NAddrBook& book, phone::NPreferences& preferences,
                                 const platform::UserDefaults& defaults)
    : book_(book), preferences_(preferences), defaults_(defaults) {}

bool ContactBlocking::IsUserBlocked(const QString& id) const {
  // Entries count only while at least one of the two switches is on.
  if (!defaults_.boolean(QStringLiteral("block1Enabled")) && !defaults_.boolean(QStringLiteral("block2Enabled")))
    return false;
  const Row row = id.isEmpty() ? nullptr : book_.GetABRowWithId(id);
  if (row == nullptr) return false;
  const auto blocked = [this](const QString& user) {
    return preferences_.IsBlock(kWatchers, user, nullptr) || preferences_.IsBlock(kCallers, user, nullptr);
  };
  // One hit is enough: the name or any number, in either list.
  return blocked(row->Name()) || std::any_of(row->iNumbers.begin(), row->iNumbers.end(), blocked);
}

void ContactBlocking::BlockUser(const Row& row, bool block) {
  if (row == nullptr || row->Name().isEmpty()) return;
  if (block) {
    preferences_.AddBlock(kWatchers, row->Name(), nullptr);
    preferences_.AddBlock(kCallers, row->Name(), nullptr);
    return;
  }
  RemoveFromBoth(row->Name());
  for (const QString& number : row->iNumbers) {
    QString user;
    // A number may have been entered with or without its server, so both the user part and the
    // full text are removed.
    if (SplitNumber(number, &user, nullptr)) RemoveFromBoth(user);
    RemoveFromBoth(number);
  }
}

void ContactBlocking::RemoveFromBoth(const QString& user) {
  preferences_.RemoveBlock(kWatchers, user, nullptr);
  preferences_.RemoveBlock(kCallers, user, nullptr);
}

}  // namespace contacts
