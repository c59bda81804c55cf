// NCalls: the call history, three lists (dialled, answered, missed) of at most 25 rows each, newest first, stored
// under the user default `Calls`; the unseen missed calls with the dock bit; the numbers for the redial menus; the
// context menu of the table (tags 65 to 68).
//
// Every change is written at once (the document is replaced atomically), so a crash loses no call. Main thread
// only. The controller owns its lists' models; rows are shared with the call lines. The user defaults and the seams
// are the caller's and must outlive it.
#pragma once

#include <QObject>
#include <QVariantList>
#include <array>

#include "phone/calls_model.h"
#include "phone/history_seams.h"
#include "phone/ncrow.h"

namespace platform {
class UserDefaults;
}

namespace phone {

class NCalls : public QObject {
  Q_OBJECT

 public:
  enum CallType { Dialled = 0, Answered = 1, Missed = 2 };
  enum MenuTag { CallRowTag = 65, DeleteOlderTag = 66, AddToAddressBookTag = 67, DeleteRowTag = 68 };
  static constexpr int kMaxRows = 25;

  // awakeFromNib: loads the stored lists and shows the stored list. Either seam may be null.
  NCalls(platform::UserDefaults& defaults, HistoryWindow* window, HistoryAddressBook* address_book,
         QObject* parent = nullptr);

  // False for a type other than 0 to 2. A row that is in a list already must not be added again.
  bool AddCall(RowPtr row, int type);
  // The row's duration, written at once (the row of a call that just ended).
  void SetDuration(const RowPtr& row, const QString& duration);
  // Distinct {number, server, name} of the list, in list order; empty when the list is.
  QVariantList LastNumbers(int type) const;
  // NO for a text with an ASCII letter.
  static bool IsPhoneNumber(const QString& text);

  CallsModel& Model(int type) { return models_[static_cast<size_t>(type)]; }
  const QList<RowPtr>& Rows(int type) const { return models_[static_cast<size_t>(type)].rows(); }
  // The list shown (0 to 2).
  int CurrentType() const { return iCurrentType; }
  void SelectTab(int type);
  // The table's selection in the list shown (tableViewSelectionDidChange:): the row counts as seen. -1: none.
  void SelectRow(int row);
  int SelectedRow() const { return selected_row_; }
  bool MissedIndicatorShown() const { return missed_indicator_; }

  // The context menu and its checks.
  void CtxMenu(int tag);
  void DoubleClick();
  void DeleteSelectedItem();
  bool ValidateMenuItem() const;

  void Load();
  // False when the settings document could not be written.
  bool Save();

 signals:
  void missedIndicatorChanged(bool shown);
  void currentTypeChanged(int type);

 private:
  // The selected row of the list shown, or null.
  RowPtr selected() const;
  void remove_rows(int type, qsizetype first, qsizetype count);
  void add_selected_to_address_book();
  // Hides the indicator and clears the dock bit once every missed row was seen.
  void AllWereDisplayed();
  void show_missed_indicator(bool shown);

  platform::UserDefaults& defaults_;
  HistoryWindow* window_;
  HistoryAddressBook* address_book_;
  std::array<CallsModel, 3> models_;
  int iCurrentType = Dialled;
  int selected_row_ = -1;
  bool missed_indicator_ = false;
};

}  // namespace phone
