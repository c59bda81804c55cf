// The block lists page of the preferences window (BlockListsPage.ui): the two lists, each switched by its check box
// and shown from the window's copy (BlockListModel). Apply stores both copies (the first one through the store's
// check of the watchers it now blocks); reset brings the removed rows back.
//
// Main thread only. The page is the window's child; it keeps references to the services, the pending edits and the
// two list copies, which the window owns and which must outlive it.
#pragma once

#include <QWidget>
#include <memory>

#include "app/PhoneWindows/block_list_model.h"
#include "app/PhoneWindows/preferences_services.h"
#include "platform/pending_defaults.h"

class QListView;

namespace Ui {
class BlockListsPage;
}

namespace phone {

class SettingControls;

class BlockListsPage : public QWidget {
  Q_OBJECT

 public:
  BlockListsPage(const PreferencesServices& services, platform::PendingDefaults& pending, BlockListModel& list1,
                 BlockListModel& list2, QWidget* parent);
  ~BlockListsPage() override;

  // Shows the switches' pending values.
  void load();
  // Drops the rows without a user and stores both lists.
  void apply();
  // Brings back the rows removed since the lists were last stored.
  void reset();

  // The Add button of list 1 or 2: an empty row, edited once the table shows it.
  void EditRowForBrowser(int list);
  // The Remove button: drops the table's selected rows from the window's copy.
  void RemoveRowsForBrowser(int list);

  QListView& browser(int list) const;
  Ui::BlockListsPage& layout() const { return *ui_; }

 private:
  BlockListModel& model(int list) const { return list == 1 ? list1_ : list2_; }

  const PreferencesServices& services_;
  platform::PendingDefaults& pending_;
  BlockListModel& list1_;
  BlockListModel& list2_;
  std::unique_ptr<Ui::BlockListsPage> ui_;
  SettingControls* controls_;
};

}  // namespace phone
