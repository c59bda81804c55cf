// The block lists page of the preferences window.
#include "app/PhoneWindows/block_lists_page.h"

#include <QListView>
#include <QTimer>

#include "app/PhoneWindows/phone_windows_tags.h"
#include "engine/media/settings/setting_keys.h"
#include "phone/npreferences.h"
#include "platform/user_defaults.h"
#include "setting_controls.h"
#include "tagged_buttons.h"
#include "ui_BlockListsPage.h"

namespace phone {

namespace {

// Shows two block lists whose models are passed in by reference, so they must outlive the page,
// and other settings through the pending defaults. Buttons reach the add and remove methods by
// tag, with 1 or 2 naming the list. apply writes both lists directly to the defaults, while reset
// brings back the entries removed since the last apply.
constexpr int kEditDelayMs = 100;

}  // namespace

BlockListsPage::BlockListsPage(const PreferencesServices& services, platform::PendingDefaults& pending,
                               BlockListModel& list1, BlockListModel& list2, QWidget* parent)
    : QWidget(parent),
      services_(services),
      pending_(pending),
      list1_(list1),
      list2_(list2),
      ui_(std::make_unique<Ui::BlockListsPage>()) {
  ui_->setupUi(this);
  ui_->iBrowser1->setModel(&list1_);
  ui_->iBrowser2->setModel(&list2_);
  controls_ = new SettingControls(*this, pending_);  // the page's
  connect_tagged_buttons(*this, *this, [this](int tag) {
    switch (tag) {
      case BlockListsPageTag::kAddBlock1:
      case BlockListsPageTag::kAddBlock2:
        EditRowForBrowser(tag == BlockListsPageTag::kAddBlock1 ? 1 : 2);
        break;
      case BlockListsPageTag::kRemoveBlock1:
      case BlockListsPageTag::kRemoveBlock2:
        RemoveRowsForBrowser(tag == BlockListsPageTag::kRemoveBlock1 ? 1 : 2);
        break;
      default:
        break;
    }
  });
}

BlockListsPage::~BlockListsPage() = default;

void BlockListsPage::load() { controls_->show_all(); }

// Empty entries go first, so that neither the check nor the defaults receive them. The removed
// entries are forgotten last; after that reset cannot bring them back.
void BlockListsPage::apply() {
  list1_.removeEmptyEntries();
  list2_.removeEmptyEntries();
  // The switch is read from pending_, so the check goes by what the page shows now.
  services_.store.CheckTheBlockLists(pending_.boolean(setting::kBlock1Enabled), list1_.entries());
  services_.defaults.set(setting::kBlock1, list1_.entries());
  services_.defaults.set(setting::kBlock2, list2_.entries());
  list1_.forgetRemoved();
  list2_.forgetRemoved();
}

void BlockListsPage::reset() {
  list1_.restoreRemoved();
  list2_.restoreRemoved();
}

QListView& BlockListsPage::browser(int list) const { return list == 1 ? *ui_->iBrowser1 : *ui_->iBrowser2; }

void BlockListsPage::EditRowForBrowser(int list) {
  model(list).addEmptyEntry();
  // With the page as context the call is dropped if the page is destroyed during the delay. The
  // rows are counted again when it runs, because the list may have changed meanwhile.
  QTimer::singleShot(kEditDelayMs, this, [this, list] {
    const int rows = model(list).rowCount();
    if (rows > 0) browser(list).edit(model(list).index(rows - 1));
  });
}

void BlockListsPage::RemoveRowsForBrowser(int list) {
  // The rows are copied first, because removing entries changes the selection being read.
  QList<int> rows;
  for (const QModelIndex& index : browser(list).selectionModel()->selectedIndexes()) rows.append(index.row());
  model(list).removeEntries(rows);
}

}  // namespace phone
