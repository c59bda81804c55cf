// NCalls: adding rows, durations, seen and unseen missed calls, the redial numbers and the list shown.
#include "phone/ncalls.h"

#include <QDateTime>

namespace phone {

// Keeps the call lists, the selection in the shown list and the missed-call indicator, starting
// from what Load finds in the user defaults. Adding a call, setting a duration and removing rows
// each end in Save. The selection is an index into the shown list, so whatever shifts or swaps
// that list sets it back to -1. A missed call raises the indicator, and AllWereDisplayed lowers it
// once no unseen missed row is left.
NCalls::NCalls(platform::UserDefaults& defaults, HistoryWindow* window, HistoryAddressBook* address_book,
               QObject* parent)
    : QObject(parent), defaults_(defaults), window_(window), address_book_(address_book) {
  Load();
}

bool NCalls::AddCall(RowPtr row, int type) {
  if (type < Dialled || type > Missed || row == nullptr) return false;
  if (type == Missed) {
    show_missed_indicator(true);
    if (window_ != nullptr) window_->AddDockState(HistoryWindow::kMissedCallsBit);
  }
  row->SetStartTime(QDateTime::currentSecsSinceEpoch());
  if (type == Missed) row->SetDisplayed(false);
  if (row->iName.isNull()) row->SetName(QLatin1String(""));
  CallsModel& model = Model(type);
  // A repeated dialled or answered call replaces its first equal row and so moves to the top,
  // while missed calls are all kept. The loop must stop after the removal, which shifts the rows
  // it walks over.
  if (type != Missed) {
    for (qsizetype i = 0; i < model.rows().size(); ++i) {
      if (!model.rows()[i]->isEqual(*row)) continue;
      model.remove_from(i, 1);
      break;
    }
  }
  model.insert_top(std::move(row));
  if (model.rows().size() > kMaxRows) model.remove_from(kMaxRows, model.rows().size() - kMaxRows);
  // The insert moved the rows down by one, so the old index would now mean another call.
  if (type == iCurrentType) selected_row_ = -1;
  Save();
  return true;
}

void NCalls::SetDuration(const RowPtr& row, const QString& duration) {
  if (row == nullptr) return;
  row->SetDuration(duration);
  // The row's list is not known here; models without it ignore the call.
  for (CallsModel& model : models_) model.changed(row);
  Save();
}

QVariantList NCalls::LastNumbers(int type) const {
  QVariantList numbers;
  if (type < Dialled || type > Missed) return numbers;
  for (const RowPtr& row : Rows(type)) {
    const QString number = row->iHardNumber.isEmpty() ? row->iNumber : row->iHardNumber;
    if (number.isEmpty()) continue;
    const QVariantMap entry{{"number", number}, {"server", row->iServer}, {"name", row->iName}};
    // Only entries equal in number, server and name are dropped, so one number on two servers is
    // listed twice.
    if (!numbers.contains(entry)) numbers.append(entry);
  }
  return numbers;
}

void NCalls::SelectTab(int type) {
  if (type < Dialled || type > Missed || type == iCurrentType) return;
  iCurrentType = type;
  selected_row_ = -1;
  emit currentTypeChanged(type);
}

void NCalls::SelectRow(int row) {
  const QList<RowPtr>& rows = Rows(iCurrentType);
  selected_row_ = row >= 0 && row < rows.size() ? row : -1;
  if (selected_row_ < 0 || iCurrentType != Missed || rows[row]->iDisplayed) return;
  rows[row]->SetDisplayed(true);
  Model(Missed).changed(rows[row]);
  AllWereDisplayed();
}

RowPtr NCalls::selected() const {
  const QList<RowPtr>& rows = Rows(iCurrentType);
  return selected_row_ >= 0 && selected_row_ < rows.size() ? rows[selected_row_] : RowPtr();
}

void NCalls::remove_rows(int type, qsizetype first, qsizetype count) {
  Model(type).remove_from(first, count);
  selected_row_ = -1;
  // The removed rows may have held the last unseen missed call.
  AllWereDisplayed();
  Save();
}

void NCalls::AllWereDisplayed() {
  for (const RowPtr& row : Rows(Missed)) {
    if (!row->iDisplayed) return;
  }
  show_missed_indicator(false);
  if (window_ != nullptr) window_->RemoveDockState(HistoryWindow::kMissedCallsBit);
}

void NCalls::show_missed_indicator(bool shown) {
  if (missed_indicator_ == shown) return;
  missed_indicator_ = shown;
  emit missedIndicatorChanged(shown);
}

}  // namespace phone
