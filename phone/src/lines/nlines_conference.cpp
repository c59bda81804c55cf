// NLines: the conference view's keys, the caller's names and hanging up from the conference view.
#include "phone/line_keys.h"
#include "phone/nlines.h"
#include "support/notice_texts.h"

namespace phone {

// Keeps the conference view's values under text keys, announces their changes and ends calls from
// that view. SetConferenceTab numbers the selected lines in slot order and stores their slots
// under "lines". PropagateTime and Action rely on that list to get from a slot to its place in the
// view and back, so it must match the numbered names and times.
void NLines::set_tab(int tab) {
  if (tab_ == tab) return;
  tab_ = tab;
  emit tabChanged(tab);
}

void NLines::set_conference_value(const QString& key, const QVariant& value) {
  // An invalid value means remove the key. The second test tells a missing key from a stored one,
  // and without a real change nothing is announced.
  if (conference_.value(key) == value && conference_.contains(key) == value.isValid()) return;
  if (value.isValid())
    conference_.insert(key, value);
  else
    conference_.remove(key);
  emit conferenceValueChanged(key);
}

void NLines::SetCallerName1(const QString& name1, const QString& name2, NLine& line) {
  if (SelectedLines().size() > 1) {
    set_conference_value(QStringLiteral("status1"), name1);
    set_conference_value(QStringLiteral("status2"), name2);
    set_conference_value(line_key::kStatusImage, QStringLiteral("CallIn"));
  }
  // A line whose first name holds the call-forward text keeps it; only the second name is
  // replaced.
  if (line.text(line_key::kName1) != platform::TextFor(NoticeTexts(), "CallFwd"))
    line.setValue(name1, line_key::kName1);
  line.setValue(name2, line_key::kName2);
  const RowPtr row = line.LastTempCall();
  if (row == nullptr) return;
  // The first non-empty of account name and server is shown, else "> unknown <".
  QString account = row->iAccountName;
  if (account.isEmpty()) account = row->iServer;
  if (account.isEmpty()) account = QStringLiteral("unknown");
  line.setValue(QStringLiteral("> %1 <").arg(account), line_key::kInternal);
  // Leaving Ringing sets this back to 1.
  line.setValue(2, line_key::kInternalAlign);
}

void NLines::PropagateTime(const QString& time, const NLine& line) {
  const qsizetype position = conference_.value(QStringLiteral("lines")).toList().indexOf(QVariant(line.Id()));
  if (position >= 0) set_conference_value(QStringLiteral("time%1").arg(position + 1), time);
}

void NLines::SetConferenceTab() {
  set_tab(1);
  // All five places are emptied first, so nothing remains from an earlier, larger selection.
  for (int k = 1; k <= 5; ++k) {
    set_conference_value(QStringLiteral("name%1").arg(k), QString());
    set_conference_value(QStringLiteral("time%1").arg(k), QString());
  }
  QVariantList chosen;
  int k = 0;
  for (int slot : SelectedLines()) {
    ++k;
    if (slot == 0) continue;
    const NLine& each = *line(slot);
    QString name = each.text(line_key::kName1);
    // A call without a caller name is shown by its dialled number.
    if (name.isEmpty()) name = each.text(line_key::kDial);
    set_conference_value(QStringLiteral("name%1").arg(k), QStringLiteral("%1. %2").arg(slot).arg(name));
    set_conference_value(QStringLiteral("time%1").arg(k), each.text(line_key::kTime));
    chosen.append(slot);
  }
  set_conference_value(QStringLiteral("lines"), chosen);
}

void NLines::HangUpConference() {
  // The loop runs over its own list, so selection changes caused by hanging up cannot disturb it.
  const QList<int> chosen = SelectedLines();
  if (chosen.size() >= 2) {
    for (int slot : chosen) {
      NLine& each = *line(slot);
      if (services_.manager != nullptr && services_.manager->HangUpLine(each)) SetState(LnStateOff, ServerPtr(), each);
    }
  }
  // Conference mode ends and the tab goes back even if fewer than two lines were selected.
  set_conference(false);
  set_tab(0);
}

void NLines::Action(int tag) {
  const QVariantList chosen = conference_.value(QStringLiteral("lines")).toList();
  if (tag < 1 || tag > chosen.size()) return;
  const int slot = chosen[tag - 1].toInt();
  if (slot < 1 || slot > 5 || services_.manager == nullptr) return;
  if (services_.manager->HangUpLine(*line(slot))) SetState(LnStateOff, ServerPtr(), *line(slot));
}

}  // namespace phone
