// The preferences window, the instance side of NPreferences: the frame "PrefsNew" around one page per tab (accounts,
// audio, block lists, advanced), loaded on first showing. The pages' controls edit the settings through the pending
// edits; OK applies every page and saves the edits, Cancel resets every page and drops them. OK keeps the
// one-transport rule, with its sheet and the relaunch for another transport.
//
// Main thread only; nothing here takes the stack's lock. The window keeps references to the settings store, the
// user defaults and the services, which must outlive it; it owns its pages, its sheets, the block lists' copies and
// its pending edits.
#pragma once

#include <QWidget>
#include <memory>

#include "app/PhoneWindows/block_list_model.h"
#include "app/PhoneWindows/preferences_services.h"
#include "phone/npreferences.h"
#include "platform/pending_defaults.h"

namespace Ui {
class PrefsNew;
}

namespace phone {

class AccountsPage;
class AdvancedPage;
class AudioPage;
class BlockListsPage;
class NServer;

class NPreferencesWindow : public QWidget, public PreferencesWindow {
  Q_OBJECT

 public:
  using Services = PreferencesServices;

  explicit NPreferencesWindow(Services services, QWidget* parent = nullptr);
  ~NPreferencesWindow() override;

  // showWindow: loads the layout the first time, prepares the pages and shows the window.
  void showWindow();
  // Opens the window on the accounts tab with the matching account selected and its voice-mail field focused.
  void DefineVMForServer(const NServer& server);
  // Acts on the sender's "tag" (PrefsNewTag); null counts as OK.
  void Action(QObject* sender);
  void ActionTag(int tag);
  // The end of the transport sheet with the transport to keep (0 UDP, 2 TLS); any other code only closes it.
  void SIPTLSDidEnd(int return_code);

  // PreferencesWindow: the block-list operations of the store keep the window's copies in step.
  void UpdateSoundDeviceList() override;
  void StoreBlockListCopy(int list) override;
  void ReloadBlockList(int list) override;
  void LoggingChangeNotification() override;

  // The frame and its pages, once the window was first shown.
  Ui::PrefsNew& layout() const { return *ui_; }
  AccountsPage& accountsPage() const { return *accounts_; }
  AudioPage& audioPage() const { return *audio_; }
  BlockListsPage& blockListsPage() const { return *block_lists_; }
  AdvancedPage& advancedPage() const { return *advanced_; }
  // The window's copy of block list 1 or 2.
  const QVariantList& blockList(int list) const { return block_list(list).entries(); }
  platform::PendingDefaults& pending() { return pending_; }
  QWidget* transportSheet() const { return iSIPTLS; }

 private:
  void load_layout();
  void add_page(QWidget& page);
  void AwakeFromNib();
  // Applies every page and saves the pending edits.
  void apply_pages();
  void ok();
  void cancel();
  void ask_transport();
  void RestartSelf();
  void select_tab(const QString& identifier);
  BlockListModel& block_list(int list) { return list == 1 ? block1_ : block2_; }
  const BlockListModel& block_list(int list) const { return list == 1 ? block1_ : block2_; }

  Services services_;
  std::unique_ptr<Ui::PrefsNew> ui_;
  platform::PendingDefaults pending_;
  BlockListModel block1_;
  BlockListModel block2_;
  AccountsPage* accounts_ = nullptr;
  AudioPage* audio_ = nullptr;
  BlockListsPage* block_lists_ = nullptr;
  AdvancedPage* advanced_ = nullptr;
  QWidget* iSIPTLS = nullptr;
};

}  // namespace phone
