// Dialling: dialling and transfer from the main window. It owns the dial entry's postponed actions and their replay,
// the address book the window is given, the voice mail question's account and the transfer questions; it places
// calls on the dial line, answers and hangs up (dialling.cpp), transfers and fills the redial menus (transfer.cpp).
//
// Main thread only. Made and owned by the main window controller; the window and the core it is given must outlive
// it.
#pragma once

#include <QObject>
#include <QTimer>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

#include "app/MainWindow/address_book_seam.h"
#include "app/MainWindow/npostponed_action.h"
#include "phone/nserver.h"

class QMenu;

namespace phone {
class NCalls;
class NLines;
class NSIP;
class NSIPCallActions;
class NSIPCallEvents;
}  // namespace phone

namespace platform {
class UserDefaults;
}

namespace app {

class NMainWindow;

class Dialling : public QObject {
 public:
  struct Services {
    // The views, the alert, the notices and the phone tab's recording.
    NMainWindow& window;
    phone::NSIP& sip;
    phone::NCalls& calls;
    phone::NLines& lines;
    phone::NSIPCallActions& actions;
    phone::NSIPCallEvents& events;
    platform::UserDefaults& defaults;
  };
  explicit Dialling(Services services);

  // The window's operations of the same names (see nmain_window.h).
  bool CallTheNumber(const QString& number, const QString& name, bool postponed);
  bool SmsTheNumber(const QString& number, const QString& name, const QString& body, bool postponed);
  bool CallTheNumberUseServer(const QString& number, const QString& server);
  void CallTheComposedNumber(const QString& text);
  void AnswerCallPressed();
  void HangUpPressed();
  QString UseCallForwardFor(const QString& number) const;
  void CallLastNumberFromMenu(const QVariantMap& entry);
  void CallAnyServer(const QString& number, const QString& address);
  void CallVoicemail();
  void VoiceMailAlertButtonPressed(int button_tag);
  void CheckPostponedActions();
  // A burst of logging changes replays the postponed actions once, a second after the last.
  void ReplayPostponedActionsSoon() { postponed_timer_.start(); }
  const std::vector<NPostponedAction>& PostponedActions() const { return postponed_; }
  AddressBookSeam& AddressBook() { return *address_book_; }
  void SetAddressBook(AddressBookSeam* address_book) {
    address_book_ = address_book != nullptr ? address_book : &no_address_book_;
  }
  void SetDefineVMForServer(std::function<void(const phone::ServerPtr&)> define) {
    define_vm_for_server_ = std::move(define);
  }

  // Transfers and redial menus (transfer.cpp).
  static QString RedialTitle(const QVariantMap& entry);
  std::unique_ptr<QMenu> RedialMenuFor(int button_tag);
  void CallTransfer();
  bool ConfirmReferRequest(const QString& target, const phone::ServerPtr& server, const QString& referred_by,
                           int call_id);

 private:
  struct ReferRequest {
    QString target;
    phone::ServerPtr server;
    QString referred_by;
    int call_id = 0;
  };
  void bring_phone_to_front();
  // A null picture posts the notice without one.
  void tell_of_dial_entry(const QString& description, const char* picture);
  void ReferConfirmation(bool accepted, const ReferRequest& request);
  bool CallTheNumberReferredBy(const QString& number, const QString& server, const QString& referred_by, int call_id);

  Services services_;
  NoAddressBook no_address_book_;
  AddressBookSeam* address_book_ = &no_address_book_;
  std::function<void(const phone::ServerPtr&)> define_vm_for_server_;
  phone::ServerPtr voice_mail_account_;
  std::vector<NPostponedAction> postponed_;
  QTimer postponed_timer_;
};

}  // namespace app
