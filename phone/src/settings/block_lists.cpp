// NPreferences: the two block lists (the match, adding and removing a user, and the privacy change of the window's
// OK).
#include <QSet>

#include "engine/media/settings/setting_keys.h"
#include "phone/corrected_number.h"
#include "phone/npreferences.h"
#include "platform/main_thread.h"
#include "platform/user_defaults.h"

namespace phone {
namespace {

using namespace std::chrono_literals;

constexpr auto kPrivacyDelayAfterEdit = 500ms;
constexpr auto kPrivacyDelayAfterOk = 1000ms;

// Any number but 1 means the second list here, so callers have to check or normalise the number
// first.
QString list_key(int list) { return list == 1 ? setting::kBlock1 : setting::kBlock2; }
QString enable_key(int list) { return list == 1 ? setting::kBlock1Enabled : setting::kBlock2Enabled; }

QString entry_user(const QVariant& entry) { return entry.toMap().value("user").toString(); }

// An entry without a user matches everyone; otherwise the exact text or the corrected forms must be equal.
bool entry_matches(const QVariant& entry, const QString& user, const QString& corrected,
                   const platform::UserDefaults& defaults) {
  const QString listed = entry_user(entry);
  // The cheap tests come first, so the listed number is corrected only when they do not decide.
  return listed.isEmpty() || listed == user || CorrectedNumber(listed, defaults) == corrected;
}

QStringList users_of(const QVariantList& list) {
  QStringList users;
  for (const QVariant& entry : list) users.append(entry_user(entry));
  return users;
}

// Comparing corrected forms makes two spellings of one number count as the same user.
QSet<QString> corrected_users(const QVariantList& list, const platform::UserDefaults& defaults) {
  QSet<QString> corrected;
  for (const QVariant& entry : list) corrected.insert(CorrectedNumber(entry_user(entry), defaults));
  return corrected;
}

// The users of `list` whose corrected form is none of `others`.
QStringList users_missing_from(const QVariantList& list, const QSet<QString>& others,
                               const platform::UserDefaults& defaults) {
  QStringList missing;
  for (const QVariant& entry : list) {
    // The text is reported as it was entered, not in its corrected form, and a user listed twice
    // is reported twice.
    if (!others.contains(CorrectedNumber(entry_user(entry), defaults))) missing.append(entry_user(entry));
  }
  return missing;
}

}  // namespace

// Unlike AddBlock and RemoveBlock, which take any number but 1 as list 2, this rejects unknown
// lists. A list that is switched off blocks nobody, and an empty user is not blocked even by an
// entry that matches everyone.
bool NPreferences::IsBlock(int list, const QString& user, const NServer* /*server*/) const {
  if (list != 1 && list != 2) return false;
  defaults_.synchronize();
  if (!defaults_.boolean(enable_key(list)) || user.isEmpty()) return false;
  // Corrected once here, since it is the same for all entries.
  const QString corrected = CorrectedNumber(user, defaults_);
  for (const QVariant& entry : defaults_.array(list_key(list))) {
    if (entry_matches(entry, user, corrected, defaults_)) return true;
  }
  return false;
}

void NPreferences::AddBlock(int list, const QString& user, const NServer* /*server*/) {
  // An entry without a user would block everyone.
  if (user.isEmpty()) return;
  const int number = list == 1 ? 1 : 2;
  // The window copies the list before the change and reloads it after the store is written, so
  // this order has to stay.
  if (window_ != nullptr) window_->StoreBlockListCopy(number);
  QVariantList stored = defaults_.array(list_key(number));
  stored.append(QVariantMap{{"user", user}});
  defaults_.set(list_key(number), stored);
  // Adding a user also switches the list on, which brings its older entries into force too.
  defaults_.set(enable_key(number), true);
  if (window_ != nullptr) window_->ReloadBlockList(number);
  send_privacy_change_later(kPrivacyDelayAfterEdit, {user}, {});
}

// Drops each entry that would block the user, not just the one with the same text. As an entry
// without a user matches everyone, it goes as well: removing 200 from the entries 200, empty and
// 300 leaves 300. The list's enabled flag is not touched.
void NPreferences::RemoveBlock(int list, const QString& user, const NServer* /*server*/) {
  if (user.isEmpty()) return;
  const int number = list == 1 ? 1 : 2;
  if (window_ != nullptr) window_->StoreBlockListCopy(number);
  const QVariantList stored = defaults_.array(list_key(number));
  if (stored.isEmpty()) return;
  const QString corrected = CorrectedNumber(user, defaults_);
  QVariantList kept;
  for (const QVariant& entry : stored) {
    if (!entry_matches(entry, user, corrected, defaults_)) kept.append(entry);
  }
  defaults_.set(list_key(number), kept);
  if (window_ != nullptr) window_->ReloadBlockList(number);
  // Sent even when no entry matched, as long as the stored list was not empty.
  send_privacy_change_later(kPrivacyDelayAfterEdit, {}, {user});
}

// Takes the stored list 1 and its flag as the state before the edit, so it has to run before the
// edited values are stored. It reports what changes in effect, not in text: while the list is off
// before and after, edits are not announced.
void NPreferences::CheckTheBlockLists(bool in_force_after, const QVariantList& edited_list1) {
  const bool in_force_before = defaults_.boolean(setting::kBlock1Enabled);
  const QVariantList stored = defaults_.array(setting::kBlock1);
  if (!in_force_before && !in_force_after) return;
  if (!in_force_before) {
    // Switching the list on blocks all its users at once; the branch below is the reverse and
    // frees all the stored ones.
    send_privacy_change_later(kPrivacyDelayAfterOk, users_of(edited_list1), {});
  } else if (!in_force_after) {
    send_privacy_change_later(kPrivacyDelayAfterOk, {}, users_of(stored));
  } else {
    // With A and B stored and B and C edited, C is reported as blocked and A as unblocked, while B
    // is left out.
    send_privacy_change_later(kPrivacyDelayAfterOk,
                              users_missing_from(edited_list1, corrected_users(stored, defaults_), defaults_),
                              users_missing_from(stored, corrected_users(edited_list1, defaults_), defaults_));
  }
}

void NPreferences::send_privacy_change_later(std::chrono::milliseconds delay, const QStringList& blocked,
                                             const QStringList& unblocked) {
  // The lists are captured by value because the caller's are gone when the delay ends. Posting
  // under this object lets the destructor cancel a signal still waiting.
  main_thread_.post_after(this, delay, [this, blocked, unblocked] { emit PrivacyHasChanged(blocked, unblocked); });
}

}  // namespace phone
