// SmsTab: the messages tab as one part of the main window. It makes the message history first, so that the phone
// core is given its seams (the message store, and the message side of the address book until the address book
// fills it), and later, once the window is laid out, the chat pane on the tab's page and the new-message sign
// (tag 64) on the window's view, whose press goes to the window's command table.
//
// Main thread only. The part owns the history and the stand-in; the pane and the sign belong to the widgets they are
// put on, which must go before the part does. The services are the caller's and must outlive it.
#pragma once

#include <QDBusConnection>
#include <QPointer>
#include <functional>
#include <memory>

#include "app/Widgets/nanim_button.h"
#include "contacts/SMS/nall_sms.h"
#include "contacts/SMS/nsms_pane.h"
#include "phone/presence_seams.h"

namespace platform {
class UserDefaults;
}

namespace contacts {

class SmsTab : public app::NAnimButtonDelegate {
 public:
  static constexpr int kSignTag = 64;

  struct Services {
    const platform::UserDefaults& defaults;
    QDBusConnection session_bus;
    // Whether the window shows the messages tab.
    std::function<bool()> tab_shown;
    // A press of the sign, with the sign as the sender.
    std::function<void(QObject* sign)> sign_pressed;
    // The file transfer the history's file rows answer through; null for none.
    SmsFileTransfer* files = nullptr;
  };

  explicit SmsTab(Services services);
  ~SmsTab() override;

  NAllSMS& history() { return *history_; }
  phone::MessageStore* messages() { return history_.get(); }
  // Hands the received texts to the history while no address book does.
  phone::PresenceBook* presence() { return presence_.get(); }

  // The pane on the tab's page and the sign on the window's view.
  void SetUpPane(QWidget* page, QWidget* sign_view);
  NSmsPane* pane() const { return pane_; }
  app::NAnimButton* sign() const { return sign_; }

  bool AnimButtonPressed(app::NAnimButton* button) override;

 private:
  Services services_;
  std::unique_ptr<NAllSMS> history_;
  std::unique_ptr<phone::PresenceBook> presence_;
  QPointer<NSmsPane> pane_;
  QPointer<app::NAnimButton> sign_;
};

}  // namespace contacts
